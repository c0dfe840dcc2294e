// vorn-scriptguard: the script host's guard. It times every call into the
// script, stops one that overruns its limit at its next loop or call, lends
// the engine the contexts it runs its own script code on, and reports what
// happened: a stop with the time used and where it landed, a call that ran
// past its limit inside native functions, every exception with its place.
// The host's own code; a game never calls it.
#pragma once
#include <angelscript.h>
#include <stdint.h>

struct vorn_ScriptGuard;

// What a call is, for its limit's name and its reports.
enum ScriptCallKind
{
    ScriptCallFrame,   // the frame entry point, under the frame limit
    ScriptCallInit,    // the init or quit entry point
    ScriptCallGlobals, // the module's global variables' initialisers
    ScriptCallEngine,  // script code the engine runs itself: destructors, the collector
};

// Starts the guard's thread and gives the host's context the guard's
// exception callback.
vorn_ScriptGuard* ScriptGuard_Start(AS_NAMESPACE_QUALIFIER asIScriptContext* mainContext);
// Stops the thread and releases the contexts the guard made.
void ScriptGuard_Stop(vorn_ScriptGuard* guard);

// Opens a span of script code. The outermost span is a call, with its limit
// (0: none) and kind; entry is the function the host runs, null for the
// calls that run none of their own. The spans inside it (the engine running
// a destructor on a lent context) share the call, its clocks and its stop.
// The host's context gets the line callback for a call with a limit.
void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptCallKind kind,
                           AS_NAMESPACE_QUALIFIER asIScriptFunction* entry);
// Closes a span; closing a call reports a stop, or a limit passed without
// one. True when it closed a call that was stopped.
bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard);

// A context for script code the engine runs itself, inside a span of its
// own (under limitMs when no call is open), or null when every one of the
// guard's contexts is lent; what the engine leaves out for want of one is
// said once a call.
AS_NAMESPACE_QUALIFIER asIScriptContext* ScriptGuard_LendContext(vorn_ScriptGuard* guard,
                                                                 AS_NAMESPACE_QUALIFIER asIScriptEngine* engine,
                                                                 uint32_t limitMs);
// Unprepares the context, marks it free and closes its span.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, AS_NAMESPACE_QUALIFIER asIScriptContext* context);
