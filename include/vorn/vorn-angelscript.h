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

// CPU time of the calling thread that one call into the script may take
// before it is stopped: far longer than any real frame; init loads assets.
// A call is also stopped once it has taken five limits of wall-clock time,
// however little of it was CPU time (a loop that waits on the GL driver);
// of a time in which the host's guard could not look at it for more than
// 100 ms (Ctrl-Z, a debugger), only the CPU time the call used counts. The
// engine's own work while it destroys the script's objects counts towards
// the report of a call past its limit, but stops no destructor. A call past
// its limit is reported with who spent its time: script code, native
// functions (and the script function that called them), or the engine.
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
