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

// How often the guard looks at a running call: a call overruns its limit by
// at most a period or two, and the account of its time is as fine.
static const int64_t GuardPeriodNs = 50 * 1000000LL;
// A call that has taken this many limits of wall-clock time is stopped
// whatever its CPU time: a frame that long is no game on any machine. A
// sound call is stopped too where the frame thread gets less than a fifth of
// a core.
static const int WallClockLimits = 5;

// How the guard's and the host's reports of a fault in the script's code
// end.
#define SCRIPT_GUARD_CORRECT_CODE "Please correct the code and try again."

// The host's two limits, for the advice to raise the one a call ran under.
enum ScriptLimit
{
    ScriptLimitFrame, // the host's frameLimitMs
    ScriptLimitInit,  // the host's initLimitMs
};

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
    // The guard's wait for its next look, until untilNs by the monotonic
    // clock, or until quit is set under lock: false then.
    bool (*waitUntil)(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t untilNs);
    clockid_t (*ownCpuClock)(void); // the calling thread's CPU clock
    int (*openSchedstat)(void);     // the guard's own count, kept open for runDelayNs; -1: none
    // One of a thread's files ("stat", "schedstat"), kept open; -1: none.
    int (*openThreadFile)(pid_t thread, const char* name);
    void (*closeFile)(int file);
};
extern ScriptGuardReads ScriptGuard_Reads;

// The calling thread's CPU time by the table's clock: the host times its
// builds by it, as the guard times calls.
int64_t ScriptGuard_OwnCpuNs(void);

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
// The global variable whose initialiser the context runs, from the module's
// globals, in quotes, losing its middle to fit in a line of the log after
// its first before characters; false when it runs none.
bool ScriptGuard_NameGlobal(AS_NAMESPACE_QUALIFIER asIScriptContext* context, size_t before, char* to,
                            size_t size);

// Opens a span of script code. The outermost span is a call, with its limit
// (0: none), which of the host's limits it is (named in the advice to
// raise it) and its kind; entry is the function the host runs, null for the
// calls that run none of their own. The spans inside it (the engine running
// a destructor on a lent context) share the call, its clocks and its stop.
// The host's context gets the line callback for a call with a limit, and
// while an exception raised in a native call's script code is held. Only
// the engine's own calls read the clocks here, as they are timed from their
// start; the guard's thread times the others from its first look.
void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptLimit limit, ScriptCallKind kind,
                           AS_NAMESPACE_QUALIFIER asIScriptFunction* entry);
// Closes a span; closing a call reports a stop, or a limit passed without
// one, and a held exception no catch received. True when it closed a call
// that was stopped.
bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard);

// A context for script code the engine runs itself, inside a span of its
// own (under limitMs, the host's limit given, when no call is open), or
// null when every one of the guard's contexts is lent; what the engine
// leaves out for want of one is said once a call. One the game asks for
// (from a native function, or between the host's calls) is in no span, and
// never null.
AS_NAMESPACE_QUALIFIER asIScriptContext*
ScriptGuard_LendContext(vorn_ScriptGuard* guard, AS_NAMESPACE_QUALIFIER asIScriptEngine* engine,
                        uint32_t limitMs, ScriptLimit limit);
// Unprepares the context, marks it free and closes its span, if any.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, AS_NAMESPACE_QUALIFIER asIScriptContext* context);
