// vorn-scriptguard: the script host's guard. It times every call into the
// script, stops one whose own code overruns its limit at its next loop or
// call, lends the engine the contexts it runs its own script code on, and
// reports what happened: a call stopped or past its limit, with the time it
// used, where it was stopped, and how much of the time went into native
// functions or into the engine's own work; every exception the script's
// catch does not receive, once for each place in a call. The host's own
// code; a game never calls it.
#pragma once
#include <angelscript.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

struct vorn_ScriptGuard;

// Everything the guard reads of the clocks and of the kernel, and its wait
// between looks: a test feeds its own to try the rules of time on any
// machine. Set before the host is made.
struct ScriptGuardReads
{
    int64_t (*monotonicNs)(void);
    int64_t (*cpuNs)(clockid_t clock);    // a thread's CPU clock, -1 once it is gone
    int64_t (*runDelayNs)(int schedstat); // the guard's own wait for a core so far, -1: unknown
    // Of the frame thread, from its files the guard keeps open: its state
    // letter (0: unknown), and its time on a core and waiting for one
    // (false: unknown).
    char (*state)(int statFile);
    bool (*schedstat)(int schedstat, int64_t* onCpuNs, int64_t* waitedNs);
    // A period from fromNs, or until quit is set under lock: false then.
    bool (*waitPeriod)(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t fromNs);
};
extern ScriptGuardReads ScriptGuard_Reads;

// What a call is, for its name in reports.
enum ScriptCallKind
{
    ScriptCallFrame,   // the frame entry point
    ScriptCallInit,    // the init or quit entry point
    ScriptCallGlobals, // the module's global variables' initialisers
    ScriptCallEngine,  // the engine destroying the script's objects: destructors, the collector
};

// Starts the guard's thread and gives the host's context the guard's
// exception callback.
vorn_ScriptGuard* ScriptGuard_Start(AS_NAMESPACE_QUALIFIER asIScriptContext* mainContext);
// Stops the thread and releases the contexts the guard made.
void ScriptGuard_Stop(vorn_ScriptGuard* guard);

// Places in reports are given by their path from the folder of the main
// script's section.
void ScriptGuard_SetScriptFolder(vorn_ScriptGuard* guard, const char* mainSection);
// The engine names the global variable whose initialiser raised the call's
// exception: its place is said with it.
void ScriptGuard_NameGlobal(vorn_ScriptGuard* guard, const char* variable, size_t length);

// Opens a span of script code. The outermost span is a call, with its limit
// (0: none), the host's field that limit came from (named in the advice to
// raise it) and its kind; entry is the function the host runs, null for the
// calls that run none of their own. The spans inside it (the engine running
// a destructor on a lent context) share the call, its clocks and its stop.
// The host's context gets the line callback for a call with a limit, and
// while an exception raised in a native call's script code is held. Only
// the engine's own calls read the clocks here, as they are timed from their
// start; the guard's thread times the others from its first look.
void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, const char* limitField,
                           ScriptCallKind kind, AS_NAMESPACE_QUALIFIER asIScriptFunction* entry);
// Closes a span; closing a call reports a stop, or a limit passed without
// one, and a held exception no catch received. True when it closed a call
// that was stopped.
bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard);

// A context for script code the engine runs itself, inside a span of its
// own (under limitMs, from the host's limitField, when no call is open), or
// null when every one of the guard's contexts is lent; what the engine
// leaves out for want of one is said once a call.
AS_NAMESPACE_QUALIFIER asIScriptContext*
ScriptGuard_LendContext(vorn_ScriptGuard* guard, AS_NAMESPACE_QUALIFIER asIScriptEngine* engine,
                        uint32_t limitMs, const char* limitField);
// Unprepares the context, marks it free and closes its span.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, AS_NAMESPACE_QUALIFIER asIScriptContext* context);
