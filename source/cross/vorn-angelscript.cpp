// vorn-angelscript: the script host's engine set-up, its module builds, the
// runs of the three entry points on the one context, the compiler's messages
// and the hot reload. The watcher's thread only records that a rebuild is
// due; the frame thread does the rebuild, so the engine is never shared.
// A guard thread per host stops a call into the script that overruns its
// limit, so a script that never returns cannot freeze the game: the entry
// points, the global variables' initialisers, every destructor the engine
// runs and every script method an add-on calls back, on the host's context
// or on the spare contexts it lends the engine.
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-console.h"
#include "vorn/vorn-dirwatch.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"

#include "angelscript/scriptopengl/ScriptOpenGL.h"
#include "angelscript/scriptvorn.h"
#include "vorn/vorn-script-api.h"

#include <scriptarray.h>
#include <scriptbuilder.h>
#include <scriptmath.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <new>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

static const char* const SourcePath = "source/cross/vorn-angelscript.cpp";
static const char* const InitDeclaration = "void angelscript_init()";
static const char* const FrameDeclaration = "void angelscript_frame(float deltatime)";
static const char* const QuitDeclaration = "void angelscript_quit()";
// Deep enough for any real recursion, and reached within a fraction of the
// frame limit: endless recursion ends as a stack overflow, not a timeout.
// The call stack is reserved at its full depth from the start: grown ten
// calls at a time, each step a new block and a copy, the first deep dive
// costs time quadratic in its depth, mostly page faults. Untouched, the
// reserved pages cost no memory.
static const asPWORD MaxScriptStackBytes = 4 << 20;
static const asPWORD MaxScriptCallDepth = 10000;
// How often the guard looks at a running call: a call overruns its limit by
// at most two periods.
static const long GuardPeriodMs = 50;
// A call that has taken this many limits of wall-clock time is stopped
// whatever its CPU time: a frame that long is no game on any machine, and a
// loaded one still gives a real frame far more than a fifth of a core.
static const int WallClockLimits = 5;
// The engine's own calls nest only as deep as the objects whose destructors
// run while others are cleaned up.
enum
{
    SpareContexts = 16
};

// Set by every error message; while it is set no entry point runs. Shared by
// all hosts.
static bool s_compileErrorFlag = false;
// The engine is registering the script interface or building a module, so
// its errors are the compiler's, which say themselves why nothing runs.
static bool s_building = false;

static void requireHost(const vorn_AngelScript* host, int32_t line)
{
    if (host == nullptr)
        AssertFunctionPrint(SourcePath, line, "The script host must not be null");
}

// The file name of a path, after its last '/'; a script section is shown by
// its file name alone.
static const char* fileNameOf(const char* path)
{
    if (path == nullptr)
        return "";
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

static void AngelScriptMessageCallback(const asSMessageInfo* message, void*)
{
    const char* name = fileNameOf(message->section);
    switch (message->type)
    {
    case asMSGTYPE_INFORMATION:
        Console_Print(37, "AngelScript:");
        Log_InfoF("%s\n", message->message);
        break;
    case asMSGTYPE_WARNING:
        Log_WarningF("%s:%d:%d %s\n", name, message->row, message->col, message->message);
        break;
    case asMSGTYPE_ERROR:
        Log_ErrorF("%s:%d:%d %s\n", name, message->row, message->col, message->message);
        // An error at run time stops the script as a build error does; the
        // game must not just go quiet.
        if (!s_building && !s_compileErrorFlag)
            Log_Error("No script code runs from now on until the script builds again. Please correct the "
                      "code and try again.\n");
        s_compileErrorFlag = true;
        break;
    default:
        break;
    }
}

// The path with its folder resolved, so that two spellings of one file
// compare equal; the file itself need not exist. False when the folder
// cannot be resolved.
static bool resolvePath(const char* path, char* resolved, size_t size)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    char folder[PATH_MAX];
    snprintf(folder, sizeof(folder), "%.*s", slash != nullptr ? static_cast<int>(name - path) : 0, path);
    char real[PATH_MAX];
    if (realpath(slash != nullptr ? folder : ".", real) == nullptr)
        return false;
    bool root = strcmp(real, "/") == 0;
    return snprintf(resolved, size, "%s%s%s", real, root ? "" : "/", name) < static_cast<int>(size);
}

// The main file renamed or moved into a subfolder: its code is still the
// code that runs, and a rebuild now would find no main file and stop the game.
static bool movesMainFileAway(const vorn_AngelScript* host, const char* rootdir, const char* oldfilepath)
{
    if (oldfilepath == nullptr || oldfilepath[0] == '\0')
        return false;
    char oldPath[PATH_MAX * 2], resolved[PATH_MAX * 2];
    snprintf(oldPath, sizeof(oldPath), "%s%s", rootdir, oldfilepath);
    return resolvePath(oldPath, resolved, sizeof(resolved)) &&
           Zstr_EqualCString(&host->mainFileResolved, resolved);
}

// Runs on the watcher's thread: it reads only fileType and mainFileResolved,
// which are fixed while the watch lives, and records the request under
// reloadLock.
static void dmon_WatchCallback(dmon_watch_id, dmon_action_t action, const char* rootdir, const char* filepath,
                               const char* oldfilepath, void* user)
{
    vorn_AngelScript* host = static_cast<vorn_AngelScript*>(user);
    // Editors that save through a temporary file report only its rename onto
    // the script's name: that is a save as much as a write in place.
    if (action != DMON_ACTION_MODIFY && action != DMON_ACTION_MOVE)
        return;
    if (action == DMON_ACTION_MOVE && movesMainFileAway(host, rootdir, oldfilepath))
        return;
    size_t typeLength = Zstr_Length(&host->fileType);
    size_t pathLength = strlen(filepath);
    if (typeLength == 0 || pathLength < typeLength)
        return;
    if (memcmp(filepath + pathLength - typeLength, Zstr_Chars(&host->fileType), typeLength) != 0)
        return;
    pthread_mutex_lock(&host->reloadLock);
    Zstr_Release(&host->pendingRootDir);
    Zstr_Release(&host->pendingFilePath);
    host->pendingRootDir = Zstr_FromCString(rootdir);
    host->pendingFilePath = Zstr_FromCString(filepath);
    host->reloadPending = true;
    pthread_mutex_unlock(&host->reloadLock);
}

// The frame thread numbers each guarded call; the guard thread, finding one
// past its limit, marks it stopped, and the line callback, on the frame
// thread, aborts whatever script code runs while the mark stands: the call's
// own, a destructor, a method the array add-on calls back. The mark stands
// until the call returns, so every piece of script code that the engine or
// an add-on starts after the stop ends at its first loop or call, however
// many there are. The guard never touches a context: a Suspend or an Abort from
// its thread surfaces in whatever native code is calling into the script,
// which may not expect it, and may land after its call has ended.
// The limit is the caller's CPU time, so a loaded machine slowing a call
// down never gets it stopped; a call that mostly waits (on the GL driver,
// say) is stopped once it has taken a few limits of wall-clock time.
struct vorn_ScriptGuard
{
    std::atomic<uint64_t> running; // the guarded call in progress, 0 between calls
    std::atomic<uint32_t> limitMs;
    std::atomic<clockid_t> callerClock; // CPU clock of the thread in the call
    std::atomic<uint64_t> stopped;      // the last call the guard stopped
    std::atomic<bool> stoppedByWallClock;
    // The rest is the frame thread's.
    uint64_t calls;
    uint64_t current; // the guarded call in progress, 0 outside one
    int depth;        // spans of script code open; the outermost owns the call
    bool cut;         // script code was aborted in the current call
    bool mainWatched; // the host's context has the line callback
    char stoppedFunction[300];
    char stoppedAt[400]; // where the stop reached the script
    // Lent to the engine for the script code it runs itself, each one at a
    // time; made when first needed.
    asIScriptContext* spare[SpareContexts];
    bool spareLent[SpareContexts];
    pthread_t thread;
    pthread_mutex_t lock; // guards quit
    pthread_cond_t wake;
    bool quit;
};

// A thread's CPU clock, looked up once per thread: 0 (the wall clock's id)
// is no thread's.
static thread_local clockid_t t_cpuClock = 0;

static clockid_t ownCpuClock(void)
{
    if (t_cpuClock == 0)
        pthread_getcpuclockid(pthread_self(), &t_cpuClock);
    return t_cpuClock;
}

static int64_t clockNs(clockid_t clock)
{
    timespec now;
    if (clock == 0 || clock_gettime(clock, &now) != 0)
        return -1;
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// False once the host asks the guard to end.
static bool waitGuardPeriod(vorn_ScriptGuard* guard)
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += GuardPeriodMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    pthread_mutex_lock(&guard->lock);
    if (!guard->quit)
        pthread_cond_timedwait(&guard->wake, &guard->lock, &until);
    bool quit = guard->quit;
    pthread_mutex_unlock(&guard->lock);
    return !quit;
}

// A call's time is counted from the guard's first look at it, so a call is
// stopped only once it has used at least its limit; and stopped once, so the
// report gives the reason that stopped it.
static void* guardScriptCalls(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    uint64_t seen = 0;
    int64_t seenCpuNs = 0, seenWallNs = 0;
    while (waitGuardPeriod(guard))
    {
        uint64_t call = guard->running.load(std::memory_order_acquire);
        int64_t cpuNs = call != 0 ? clockNs(guard->callerClock.load(std::memory_order_relaxed)) : -1;
        int64_t wallNs = clockNs(CLOCK_MONOTONIC);
        if (call == 0 || cpuNs < 0 || call != seen)
        {
            seen = cpuNs < 0 ? 0 : call;
            seenCpuNs = cpuNs;
            seenWallNs = wallNs;
            continue;
        }
        int64_t limitNs = guard->limitMs.load(std::memory_order_relaxed) * 1000000LL;
        bool overCpu = cpuNs - seenCpuNs >= limitNs;
        if (call == guard->stopped.load(std::memory_order_relaxed) ||
            (!overCpu && wallNs - seenWallNs < WallClockLimits * limitNs))
            continue;
        guard->stoppedByWallClock.store(!overCpu, std::memory_order_relaxed);
        guard->stopped.store(call, std::memory_order_release);
    }
    return nullptr;
}

static vorn_ScriptGuard* startGuard(void)
{
    void* memory = vorn_AllocateGeneralMemory(sizeof(vorn_ScriptGuard));
    if (memory == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the script guard");
    vorn_ScriptGuard* guard = new (memory) vorn_ScriptGuard{};
    // Outside a call the frame thread's number is 0; no call has this one.
    guard->stopped.store(UINT64_MAX);
    pthread_mutex_init(&guard->lock, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&guard->wake, &attributes);
    pthread_condattr_destroy(&attributes);
    if (pthread_create(&guard->thread, nullptr, guardScriptCalls, guard) != 0)
        AssertFunctionPrint(SourcePath, __LINE__, "Failed starting the script guard thread\n");
    return guard;
}

static void stopGuard(vorn_ScriptGuard* guard)
{
    pthread_mutex_lock(&guard->lock);
    guard->quit = true;
    pthread_cond_signal(&guard->wake);
    pthread_mutex_unlock(&guard->lock);
    pthread_join(guard->thread, nullptr);
    for (asIScriptContext* context : guard->spare)
        if (context != nullptr)
            context->Release();
    pthread_cond_destroy(&guard->wake);
    pthread_mutex_destroy(&guard->lock);
    vorn_FreeGeneralMemory(guard);
}

static void recordStopPlace(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    const char* section = nullptr;
    int line = context->GetLineNumber(0, nullptr, &section);
    asIScriptFunction* function = context->GetFunction(0);
    // The engine hands every declaration out in one buffer.
    snprintf(guard->stoppedFunction, sizeof(guard->stoppedFunction), "%s",
             function != nullptr ? function->GetDeclaration(true, false, true) : "");
    snprintf(guard->stoppedAt, sizeof(guard->stoppedAt), "'%s' at %s:%d", guard->stoppedFunction,
             fileNameOf(section), line);
}

// The engine calls this at every loop and call of script code on the host's
// contexts, on the frame thread; all but a stopped call's cost one compare.
static void checkStop(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    if (guard->stopped.load(std::memory_order_relaxed) != guard->current ||
        context->GetState() != asEXECUTION_ACTIVE)
        return;
    if (!guard->cut)
        recordStopPlace(guard, context);
    guard->cut = true;
    context->Abort();
}

// The line callback is what a stop needs; a call without a limit runs
// without it, as fast as the engine runs.
static void watchMainContext(vorn_AngelScript* host, uint32_t limitMs)
{
    vorn_ScriptGuard* guard = host->guard;
    bool watched = limitMs != 0;
    if (watched == guard->mainWatched)
        return;
    if (watched)
        host->scriptContext->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
    else
        host->scriptContext->ClearLineCallback();
    guard->mainWatched = watched;
}

// Opens a span of script code. The outermost span is the call, with its
// number and limit (0: none); the spans inside it (the engine running a
// destructor on a lent context) share them, and the stop.
static void enterCall(vorn_ScriptGuard* guard, uint32_t limitMs)
{
    if (guard->depth++ > 0)
        return;
    guard->cut = false;
    guard->current = limitMs != 0 ? ++guard->calls : 0;
    if (limitMs == 0)
        return;
    guard->limitMs.store(limitMs, std::memory_order_relaxed);
    guard->callerClock.store(ownCpuClock(), std::memory_order_relaxed);
    guard->running.store(guard->current, std::memory_order_release);
}

// True when it closes a call that was stopped.
static bool leaveCall(vorn_ScriptGuard* guard)
{
    if (--guard->depth > 0)
        return false;
    guard->running.store(0, std::memory_order_relaxed);
    guard->current = 0;
    return guard->cut;
}

// Says who was stopped, after how long, and where the stop reached the
// script.
static void reportStopped(vorn_ScriptGuard* guard, const char* who)
{
    // Sees the reason the guard stored with the stop.
    guard->stopped.load(std::memory_order_acquire);
    bool wallClock = guard->stoppedByWallClock.load(std::memory_order_relaxed);
    // Only a call with a limit is stopped, and it stored its limit here.
    uint32_t limitMs = guard->limitMs.load(std::memory_order_relaxed);
    // Longer than a line of the log's own formatting holds.
    char text[1024];
    snprintf(text, sizeof(text),
             wallClock ? "%s was stopped after %u ms of wall-clock time, in %s. Please correct the code "
                         "and try again.\n"
                       : "%s was stopped after running for %u ms, in %s. Please correct the code and try "
                         "again.\n",
             who, wallClock ? WallClockLimits * limitMs : limitMs, guard->stoppedAt);
    Log_Error(text);
}

// Names the stopped call by its entry point's declaration; a call the
// engine made itself (declaration null), by the function the stop reached.
static void reportStoppedFunction(vorn_ScriptGuard* guard, const char* declaration)
{
    char who[340];
    snprintf(who, sizeof(who), "The script function '%s'",
             declaration != nullptr ? declaration : guard->stoppedFunction);
    reportStopped(guard, who);
}

// What a call that did not finish leaves on the context: its objects'
// destructors run here, as a call of their own, so that the stop of the call
// does not cut them short too.
static void cleanUpCall(vorn_AngelScript* host, uint32_t limitMs)
{
    enterCall(host->guard, limitMs);
    host->scriptContext->Unprepare();
    if (leaveCall(host->guard))
        reportStoppedFunction(host->guard, nullptr);
}

// deltaTime null: init or quit, under the longer limit.
static void runEntryPoint(vorn_AngelScript* host, asIScriptFunction* function, const float* deltaTime)
{
    if (s_compileErrorFlag || function == nullptr)
        return;
    asIScriptContext* context = host->scriptContext;
    uint32_t limitMs = deltaTime != nullptr ? host->frameLimitMs : host->initLimitMs;
    watchMainContext(host, limitMs);
    enterCall(host->guard, limitMs);
    context->Prepare(function);
    if (deltaTime != nullptr)
        context->SetArgFloat(0, *deltaTime);
    int result = context->Execute();
    bool stopped = leaveCall(host->guard);
    if (result == asEXECUTION_EXCEPTION)
        Log_ErrorF(deltaTime != nullptr
                       ? "An exception '%s' occurred when running angelscript function. Please "
                         "correct the code and try again.\n"
                       : "An exception '%s' occurred. Please correct the code and try again.\n",
                   context->GetExceptionString());
    else if (stopped)
        reportStoppedFunction(host->guard, function->GetDeclaration(true, false, true));
    if (result != asEXECUTION_FINISHED)
        cleanUpCall(host, limitMs);
}

// The engine asks for a context whenever it runs script code that no
// running context can take, as it does for the destructors of a discarded
// module's objects or of what a context that did not finish leaves behind.
// It never gets the host's own context, which may be the one asking; none
// is lent twice at a time. With every spare lent, it gets none and leaves
// that destructor out.
static asIScriptContext* lendContext(asIScriptEngine* engine, void* user)
{
    vorn_AngelScript* host = static_cast<vorn_AngelScript*>(user);
    vorn_ScriptGuard* guard = host->guard;
    if (guard == nullptr)
        return nullptr;
    for (int i = 0; i < SpareContexts; i++)
    {
        if (guard->spareLent[i])
            continue;
        if (guard->spare[i] == nullptr)
        {
            guard->spare[i] = engine->CreateContext();
            guard->spare[i]->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
        }
        guard->spareLent[i] = true;
        enterCall(guard, host->initLimitMs);
        return guard->spare[i];
    }
    return nullptr;
}

// What the call left on the context goes with it, inside its span.
static void takeContextBack(asIScriptEngine*, asIScriptContext* context, void* user)
{
    vorn_AngelScript* host = static_cast<vorn_AngelScript*>(user);
    vorn_ScriptGuard* guard = host->guard;
    context->Unprepare();
    for (int i = 0; i < SpareContexts; i++)
        if (guard->spare[i] == context)
            guard->spareLent[i] = false;
    if (leaveCall(guard))
        reportStoppedFunction(guard, nullptr);
}

// The module's global variables get their first values on the host's context,
// under the longer limit, rather than inside the build, where nothing watches
// them. False when an initialiser failed or was stopped.
static bool initGlobalVariables(vorn_AngelScript* host, asIScriptModule* module)
{
    watchMainContext(host, host->initLimitMs);
    enterCall(host->guard, host->initLimitMs);
    int result = module->ResetGlobalVars(host->scriptContext);
    bool stopped = leaveCall(host->guard);
    if (stopped)
        reportStopped(host->guard, "The initialization of the script's global variables");
    if (result < 0)
        cleanUpCall(host, host->initLimitMs);
    return result >= 0 && !stopped;
}

// Its objects' destructors run here, on the contexts the engine is lent, and
// so do those of objects that only the collector finds: one call, under the
// longer limit.
static void discardModule(vorn_AngelScript* host)
{
    enterCall(host->guard, host->initLimitMs);
    // The context still holds the last function it ran; letting go of it
    // frees the discarded module now instead of at the next Prepare.
    host->scriptContext->Unprepare();
    asIScriptModule* old = host->scriptEngine->GetModule(Zstr_Chars(&host->moduleName), asGM_ONLY_IF_EXISTS);
    if (old != nullptr)
        old->Discard();
    host->scriptEngine->GarbageCollect(asGC_FULL_CYCLE);
    if (leaveCall(host->guard))
        reportStoppedFunction(host->guard, nullptr);
}
// Null, with the error that asks for it, when the module lacks the function.
static asIScriptFunction* findEntryPoint(asIScriptModule* module, const char* declaration)
{
    asIScriptFunction* function = module->GetFunctionByDecl(declaration);
    if (function == nullptr)
        Log_ErrorF("The script must have the function '%s'. Please add it and try again.\n", declaration);
    return function;
}

// The module built from the main file with its globals initialised, or
// null when either failed, reported.
static asIScriptModule* buildModule(vorn_AngelScript* host)
{
    const char* moduleName = Zstr_Chars(&host->moduleName);
    const char* mainFile = Zstr_Chars(&host->mainFilePath);
    CScriptBuilder builder;
    builder.DefineWord("USE_ANGEL_AS_SCRIPT");
    if (builder.StartNewModule(host->scriptEngine, moduleName) < 0)
        AssertFunctionPrintf(SourcePath, __LINE__, "Failed starting module %s\n", moduleName);
    bool opened = true;
    if (builder.AddSectionFromFile(mainFile) < 0)
    {
        // The builder names the file but not why it could not open it. With
        // no file there is no script, and no entry point to ask it for.
        FILE* file = fopen(mainFile, "r");
        opened = file != nullptr;
        if (opened)
            fclose(file);
        else
            Log_ErrorF("Cannot open the main script file %s: %s\n", mainFile, strerror(errno));
        Log_ErrorF("Failed to add %s to angel module\n", mainFile);
    }
    s_compileErrorFlag = false;
    if (!opened)
        return nullptr;
    if (builder.BuildModule() < 0)
    {
        // The compiler's own errors already said why.
        if (s_compileErrorFlag)
            s_compileErrorFlag = false;
        else
            Log_ErrorF("Failed to build angel module\n");
        return nullptr;
    }
    asIScriptModule* module = host->scriptEngine->GetModule(moduleName, asGM_ONLY_IF_EXISTS);
    if (module == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Failed to get module\n");
    if (!initGlobalVariables(host, module))
    {
        // The engine named the variable; its error says nothing more.
        s_compileErrorFlag = false;
        return nullptr;
    }
    return module;
}

static void ReloadAngelScriptCode(vorn_AngelScript* host)
{
    host->initFunction = nullptr;
    host->frameFunction = nullptr;
    host->quitFunction = nullptr;
    discardModule(host);
    s_building = true;
    asIScriptModule* module = buildModule(host);
    s_building = false;
    if (module == nullptr)
        return;
    host->initFunction = findEntryPoint(module, InitDeclaration);
    if (host->initFunction == nullptr)
        return;
    host->frameFunction = findEntryPoint(module, FrameDeclaration);
    if (host->frameFunction == nullptr)
        return;
    host->quitFunction = findEntryPoint(module, QuitDeclaration);
    if (host->quitFunction == nullptr)
        return;
    Log_InfoF("Loaded AngelScipt file %s\n", Zstr_Chars(&host->mainFilePath));
}

// Everything scripts can see, once per engine. The GL binding comes before
// the library's own script API, whose GLU declarations use its type names.
static void registerScriptInterface(asIScriptEngine* engine)
{
    s_building = true;
    RegisterScriptArray(engine, true);
    RegisterScriptMath(engine);
    RegisterOpenGL(engine);
    RegisterVORN(engine);
    s_building = false;
}

// The record and the state both kinds of host share. The handle API's
// script state is prepared here too, for both kinds.
static vorn_AngelScript* createHost(void)
{
    vorn_InitScriptApi();
    vorn_AngelScript* host =
        static_cast<vorn_AngelScript*>(vorn_AllocateGeneralMemory(sizeof(vorn_AngelScript)));
    if (host == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the script host");
    memset(host, 0, sizeof(*host));
    pthread_mutex_init(&host->reloadLock, nullptr);
    return host;
}

// The main file name's own extension: the name ending that reloads. A dot in
// a folder's name says nothing of the file, and a name that starts with its
// only dot has no extension.
static zstr readFileType(const char* mainFile)
{
    const char* name = fileNameOf(mainFile);
    const char* dot = strrchr(name, '.');
    if (dot == nullptr || dot == name)
        return Zstr_Empty();
    zstr fileType = Zstr_FromCString(dot);
    Log_InfoF("AngelScript filetype read as '%s'\n", Zstr_Chars(&fileType));
    return fileType;
}

extern "C" vorn_AngelScript* vorn_InitAngelScript(const char* mainFile, const char* watchDirectory,
                                                  const char* moduleName)
{
    if (mainFile == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Must specify main angel script file.");
    vorn_AngelScript* host = createHost();
    // The packaged engine accepts only its own interface version: a newer
    // number yields no engine at all.
    host->scriptEngine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (host->scriptEngine == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__,
                            "Failed creating the AngelScript engine " ANGELSCRIPT_VERSION_STRING "\n");
    if (host->scriptEngine->SetMessageCallback(asFUNCTION(AngelScriptMessageCallback), nullptr,
                                               asCALL_CDECL) < 0)
        AssertFunctionPrint(SourcePath, __LINE__, "Failed setting AngelScript message callback\n");
    host->scriptEngine->SetEngineProperty(asEP_MAX_STACK_SIZE, MaxScriptStackBytes);
    // The engine looks at the limit only when the call stack is full, so the
    // stack starts at its limit.
    host->scriptEngine->SetEngineProperty(asEP_INIT_CALL_STACK_SIZE, MaxScriptCallDepth);
    host->scriptEngine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, MaxScriptCallDepth);
    host->scriptEngine->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, false);
    // A stop takes effect where the engine calls the line callback: with
    // these cues gone, only at loops and calls, which any code that runs on
    // must pass, rather than at every statement, which costs every frame.
    host->scriptEngine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, true);
    registerScriptInterface(host->scriptEngine);
    host->scriptContext = host->scriptEngine->CreateContext();
    host->frameLimitMs = VORN_SCRIPT_FRAME_LIMIT_MS;
    host->initLimitMs = VORN_SCRIPT_INIT_LIMIT_MS;
    host->guard = startGuard();
    host->scriptEngine->SetContextCallbacks(lendContext, takeContextBack, host);

    host->mainFilePath = Zstr_FromCString(mainFile);
    char resolved[PATH_MAX * 2];
    host->mainFileResolved =
        resolvePath(mainFile, resolved, sizeof(resolved)) ? Zstr_FromCString(resolved) : Zstr_Empty();
    host->moduleName = Zstr_FromCString(moduleName != nullptr ? moduleName : "AngelModule");
    host->fileType = readFileType(mainFile);
    if (watchDirectory != nullptr)
    {
        dmon_init();
        host->dmonInitialized = true;
        dmon_watch_id id = dmon_watch(watchDirectory, dmon_WatchCallback, DMON_WATCHFLAGS_RECURSIVE, host);
        if (id.id == 0)
            Log_ErrorF("Dmon cannot watch directory %s\n", watchDirectory);
    }
    ReloadAngelScriptCode(host);
    return host;
}

extern "C" vorn_AngelScript* vorn_InitAngelCpp(AngelCppCallback init, AngelCppFrameCallback frame,
                                               AngelCppCallback quit)
{
    vorn_AngelScript* host = createHost();
    if (init == nullptr || frame == nullptr || quit == nullptr)
        AssertFunctionPrint(
            SourcePath, __LINE__,
            "Must provide pointers to angelscript c++ functions when initializing AngelScript as CPP");
    host->cppInitCallback = init;
    host->cppFrameCallback = frame;
    host->cppQuitCallback = quit;
    return host;
}

extern "C" void vorn_RunAngelScriptInit(vorn_AngelScript* host)
{
    requireHost(host, __LINE__);
    if (host->cppInitCallback != nullptr)
    {
        host->cppInitCallback();
        return;
    }
    runEntryPoint(host, host->initFunction, nullptr);
}

extern "C" void vorn_RunAngelScriptQuit(vorn_AngelScript* host)
{
    requireHost(host, __LINE__);
    if (host->cppQuitCallback != nullptr)
    {
        host->cppQuitCallback();
        return;
    }
    runEntryPoint(host, host->quitFunction, nullptr);
}

// Moves the request out of the shared record: the paths change owner, so the
// record is left empty rather than freed twice.
static bool takePendingReload(vorn_AngelScript* host, zstr* rootDir, zstr* filePath)
{
    pthread_mutex_lock(&host->reloadLock);
    bool pending = host->reloadPending;
    *rootDir = host->pendingRootDir;
    *filePath = host->pendingFilePath;
    host->pendingRootDir = Zstr_Empty();
    host->pendingFilePath = Zstr_Empty();
    host->reloadPending = false;
    pthread_mutex_unlock(&host->reloadLock);
    return pending;
}

extern "C" void vorn_RunAngelScriptFrame(vorn_AngelScript* host, float deltaTime)
{
    requireHost(host, __LINE__);
    if (host->cppFrameCallback != nullptr)
    {
        host->cppFrameCallback(deltaTime);
        return;
    }
    zstr rootDir, filePath;
    if (takePendingReload(host, &rootDir, &filePath))
    {
        Log_InfoF("Dmon callback on %s%s\n", Zstr_Chars(&rootDir), Zstr_Chars(&filePath));
        ReloadAngelScriptCode(host);
        runEntryPoint(host, host->initFunction, nullptr);
    }
    Zstr_Release(&rootDir);
    Zstr_Release(&filePath);
    runEntryPoint(host, host->frameFunction, &deltaTime);
}

extern "C" void vorn_DeinitAngelScript(vorn_AngelScript* host)
{
    if (host == nullptr)
        return;
    // Stopped first: no callback may reach the record while it is torn down.
    if (host->dmonInitialized)
        dmon_deinit();
    // The module's objects go while the guard still watches their
    // destructors; the engine finds none left when it shuts down, and any it
    // does find it gets no context for.
    if (host->scriptEngine != nullptr)
    {
        discardModule(host);
        host->scriptContext->Release();
        host->scriptContext = nullptr;
        stopGuard(host->guard);
        host->guard = nullptr;
        host->scriptEngine->ShutDownAndRelease();
    }
    Zstr_Release(&host->mainFilePath);
    Zstr_Release(&host->mainFileResolved);
    Zstr_Release(&host->fileType);
    Zstr_Release(&host->moduleName);
    Zstr_Release(&host->pendingRootDir);
    Zstr_Release(&host->pendingFilePath);
    pthread_mutex_destroy(&host->reloadLock);
    vorn_FreeGeneralMemory(host);
}
