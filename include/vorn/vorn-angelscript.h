// vorn-angelscript: the script host. One engine and one context build a
// module from a main script file and run its init, frame and quit entry
// points; a change under a watched folder rebuilds the module before the next
// frame. A script-free host runs three native callbacks in their place.
// Every piece of script code the host runs (entry points, global variables'
// initialisers, destructors) is under a time limit and the engine under a
// stack limit, so a script that never returns is stopped and the game goes on.
#pragma once
#include <angelscript.h>
#include <pthread.h>

#include "vorn-zstr.h"

typedef void (*AngelCppCallback)(void);
typedef void (*AngelCppFrameCallback)(float deltaTime);

// How the host guards the script: the whole account.
//
// Limits. Every call into the script (the entry points, the initialisers of
// the script's global variables, the destructors the engine runs when a
// module goes or after a call that did not finish) may use a limit of the
// frame thread's CPU time: VORN_SCRIPT_FRAME_LIMIT_MS for a frame,
// VORN_SCRIPT_INIT_LIMIT_MS for the others, kept in the host's frameLimitMs
// and initLimitMs (0: none); the clean-up after a frame runs under the
// frame's. A call is also stopped once it has taken five limits of wall-clock
// time, however little of that was CPU time (a loop that waits on the GL
// driver), so a sound call can be stopped too when the frame thread gets less
// than a fifth of a core. The engine's own calls are stopped by their
// destructors' time alone. Script recursion deeper than 10000 calls ends as a
// stack overflow exception.
//
// Looks. The host's guard thread looks at a running call every 50 ms and
// counts the call's time from its first look, which comes within 50 ms of the
// call's start (later on a loaded machine), so a call overruns its limit by a
// look or two before it is stopped; the engine's own calls count from their
// start. Time in which the frame thread could not run costs a call only the
// CPU time it used. Between two looks that script code answered (its first
// loop or call after a look answers it), the kernel counts the frame thread's
// own time running and waiting for a core, and the rest of the gap, in which
// it did neither, is a stop (Ctrl-Z, a debugger, a tracer that holds the
// thread briefly and often, the machine asleep), however the stops fall. In a
// native call, where no script code answers, a look that finds the frame
// thread stopped or held by a debugger counts only CPU time for the gap
// before it and the gap after it, and a look that comes late while the
// guard's own thread was not waiting for a core, for the gap before it. The
// time the frame thread waits for a core on a loaded machine counts whole,
// and so does the time it waits on the GL driver or sleeps in a native call.
//
// Where a stop takes effect. At the script's next loop or call of a script
// function, wherever that stands (a destructor, an opCmp an array calls);
// calls of vorn's functions and other native functions are no stop points.
// Script code that the engine or an array starts later in the stopped call
// ends at its own first loop or call. The code around a destructor that was
// stopped runs on: the engine finishes the statement that destroyed the
// object, and plain statements after it run until its next loop or call, or
// until its next native call returns. The objects a stopped call leaves
// behind are destroyed after it, in a call of their own under the same limit:
// their destructors, and the script functions they call, run whole unless
// they too pass it. A call that passes its limit with no loop or call after
// it runs to its end and is reported then ("ran to its end after ...").
//
// Native time. Native functions (a large asset's load) cannot be cut short. A
// report gives the share of the call's time that went into them when it is
// more than 50 ms, and names no script function for it: the guard knows only
// that no script code answered its look until the native call returned. So
// the share counts each native call from the first look inside it: up to 50
// ms of each (more on a loaded machine) counts as script time, and a native
// call that no look falls in counts as script time whole; the share is never
// more than the true one. The frame thread's wait for a core on a loaded
// machine, before its script code answers a look, is script time; within a
// native call that spans looks it counts as native, as it may be its own. The
// report names the cause of the call's time (of a call that was stopped, its
// time up to the stop): the engine's own work (below) when it took more than
// script code and no less than native calls; otherwise native calls when they
// took more of it than script code and one of them took half a limit or more
// (of wall-clock time, when the wall clock stopped the call: half of five
// limits), saying to load assets in angelscript_init or raise the limit for a
// frame, to raise the limit for any other call; otherwise the script's code,
// to correct. What ran after a stop (a native call that the stopped code's
// caller went on to) is said apart, as time after the stop.
//
// The engine's own work. When a module goes, the engine destroys its objects.
// Their destructors are timed as they run (the frame thread reads the clocks
// as such a call starts and as each outermost destructor opens and closes:
// one that runs inside another counts in its time), and only their time stops
// one; the engine's own work between them is not script code, cannot be cut
// short and stops none. For a long chain of objects that hold one another
// (class Node { Node@ next; }) it grows with the square of the chain's
// length, four times as long for twice as many objects (the benchmark
// BM_DestroyChain in bench/bench_script.cpp measures it), and every
// destructor still runs. Keep a long chain as an array of objects and the
// indexes of their neighbours. Destructors run one after another as the
// collector or the module's discard goes through the objects, or nested on
// the context of the script code that destroys an object, so a chain runs
// whole however long. Only a destructor that runs as a context is cleaned up
// after an exception or a stop (a local object of a destructor that failed,
// say) needs a context of its own from the guard, which has 16: past 16 of
// those open at once, the destructors that need one more are left out, which
// is said once a call.
//
// The game's own contexts. A context the game asks the engine for
// (RequestContext, from a native function or between the host's calls) is
// the game's, kept as long as it likes: no destructor, and no call of its
// own. Script code it runs on it inside a call of the host's (from a native
// function a frame calls) is part of that call: its time counts, and the
// call's stop ends it at its next loop or call. Between the host's calls
// the host neither times nor stops it, and no report calls what runs there
// the destruction of the script's objects. Its exceptions are the game's,
// handed back by its Execute, and not said.
//
// Exceptions. Every exception that no catch of the script receives is
// reported with its place, once for each place (the context, function and
// line it was raised at) in each call, so once a frame while the fault
// stands: in the entry points, the global variables' initialisers,
// destructors, and the script code an array runs (an opCmp, a sort callback)
// even inside a try block, whose catch such an exception never reaches. What
// became of each is the engine's word, with a limit or without, however deep
// native calls nest: one raised in script code that a native call runs is
// raised again only by that call, as it returns; any other raise after it,
// the native call's own included, is another exception, and the first is said
// unless a catch in its own script code took it. A caught exception is never
// said. A call without a limit runs on the host's context without the line
// callback but while such an exception's fate is open; the contexts lent to
// the engine always have it. At most 32 places are said in one call; past
// them, one line says "The script raised exceptions in more than 32 places in
// one call; the rest are not reported."
//
// Log lines. A line of the log holds 255 characters: a longer message is cut
// and keeps its line end, and texts are cut between UTF-8 characters. The
// control characters of an exception's message or a file's path are shown
// escaped ("\n", "\x1b"). A place is the nearest script function with a file
// and a line (the engine's generated functions, a class's factory, have none;
// a lambda is named by the function it is written in: "a lambda in 'void
// f(int k)'"), its file by its path from the main script's folder (the
// compiler's own messages give the file's name alone), and a global
// variable's own initialiser by its variable. A place line keeps its line
// number and line end within a line of the log: a long path keeps its start
// and its end, about half of its room each, with "..." between, its room
// being what the line leaves less 40 characters for the function (so a file
// name longer than half of that loses its own start); the declaration then
// loses its middle to fit. An exception's line keeps its end, and a long
// message its start and end.
//
// Builds. A save is built inside the next frame, and the game waits for it:
// the compiler cannot be cut short. A build whose CPU time reaches the frame
// limit (VORN_SCRIPT_FRAME_LIMIT_MS when frameLimitMs is 0) is said with that
// time ("Building scripts/game.cpp took 1160 ms"); on a loaded machine the
// game waits longer than it says. The cost grows with the script: in step
// with its lines of statements and with the elements of an array list, and
// faster than the number of its functions (twice as many, about three times
// as long). The benchmarks BM_BuildStatements, BM_BuildArrayList and
// BM_BuildFunctions in bench/bench_script.cpp measure each on a machine.
enum
{
    VORN_SCRIPT_FRAME_LIMIT_MS = 1000,
    VORN_SCRIPT_INIT_LIMIT_MS = 5000,
};

struct vorn_ScriptGuard;

struct vorn_AngelScript
{
    AS_NAMESPACE_QUALIFIER asIScriptEngine* scriptEngine;   // null in a script-free host
    AS_NAMESPACE_QUALIFIER asIScriptContext* scriptContext; // null in a script-free host
    // Borrowed from the current module; cleared before it is discarded.
    AS_NAMESPACE_QUALIFIER asIScriptFunction* initFunction;
    AS_NAMESPACE_QUALIFIER asIScriptFunction* frameFunction;
    AS_NAMESPACE_QUALIFIER asIScriptFunction* quitFunction;
    AngelCppCallback cppInitCallback;
    AngelCppFrameCallback cppFrameCallback;
    AngelCppCallback cppQuitCallback;
    zstr mainFilePath;
    zstr moduleName;
    zstr fileType; // the main file name's extension, or empty
    // The main file with its folder resolved, to know it under any spelling
    // of the watched folder.
    zstr mainFileResolved;
    bool dmonInitialized;
    // Guards the three fields below, which the watcher's thread writes.
    pthread_mutex_t reloadLock;
    bool reloadPending;
    zstr pendingRootDir;
    zstr pendingFilePath;
    // Limits of the frame calls and of the init and quit calls; 0: none. The
    // global variables' initialisers and the destructors that the engine
    // runs outside a call (when a module goes) have the init limit.
    uint32_t frameLimitMs;
    uint32_t initLimitMs;
    vorn_ScriptGuard* guard; // null in a script-free host
};

extern "C"
{
    // watchDirectory null: no reloads; moduleName null: "AngelModule". Builds
    // the module but does not run its init function. One host at a time may
    // be given a watchDirectory: a second one while the first host is alive
    // ends the process in the watcher's assertion, which waits for Enter.
    // The flag that stops the script after an error is one for the
    // process, shared by all hosts: an error the engine reports outside a
    // build, in any host (its game registering a broken declaration, say),
    // stops every host's script code until a host builds its script again.
    vorn_AngelScript* vorn_InitAngelScript(const char* mainFile, const char* watchDirectory,
                                           const char* moduleName);
    vorn_AngelScript* vorn_InitAngelCpp(AngelCppCallback init, AngelCppFrameCallback frame,
                                        AngelCppCallback quit);
    void vorn_RunAngelScriptInit(vorn_AngelScript* host);
    // Performs a rebuild a change asked for (and its init) before the frame;
    // the frame waits for the compiler, and a build longer than the frame
    // limit is said with its time.
    void vorn_RunAngelScriptFrame(vorn_AngelScript* host, float deltaTime);
    void vorn_RunAngelScriptQuit(vorn_AngelScript* host);
    void vorn_DeinitAngelScript(vorn_AngelScript* host);
}
