// vorn-angelscript: the script host's engine set-up, its module builds, the
// runs of the three entry points on the one context, the compiler's messages
// and the hot reload. The watcher's thread only records that a rebuild is
// due; the frame thread does the rebuild, so the engine is never shared.
// A guard thread per host stops a call into the script that overruns its
// limit, so a script that never returns cannot freeze the game: the entry
// points, the global variables' initialisers and every destructor the
// engine runs, all on the host's one context.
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
// at most two periods, and a call that ignores its stop by two more.
static const long GuardPeriodMs = 50;

// Set by every error message; while it is set no entry point runs. Shared by
// all hosts.
static bool s_compileErrorFlag = false;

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

// The frame thread numbers each call it runs; the guard thread, finding one
// call past its limit of the caller's CPU time, marks it stopped and suspends
// the context. CPU time, so that a loaded machine slowing a call down never
// gets it stopped. A Suspend that comes as its call ends waits in the context
// and suspends the next call at once; that call, not marked, just resumes.
// So the frame thread's side of a call is a few plain stores, with no lock.
// The engine resumes a call of its own that finds itself suspended (a
// destructor, a constructor it runs for an array), so a call that goes on
// using CPU time for a second limit after its Suspend is aborted: the engine
// passes an abort on to the call around it. A native function that overruns
// sees neither until it returns; the second limit lets one that is merely
// slow be stopped by the Suspend, where the report can say where it stood.
// An Abort that comes between two calls waits in the context too, and
// aborts the next call before it has run anything; that call, not marked, is
// prepared and run again.
struct vorn_ScriptGuard
{
    asIScriptContext* context;
    std::atomic<uint64_t> running; // number of the call in the script, 0 between calls
    std::atomic<uint32_t> limitMs;
    std::atomic<clockid_t> callerClock; // CPU clock of the thread in the call
    std::atomic<uint64_t> stoppedCall;  // the last call the guard suspended
    std::atomic<uint64_t> abortedCall;  // the last call the guard aborted
    uint64_t calls;                     // the frame thread's count
    uint64_t engineCall;                // the call of a context the engine asked for, or 0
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

static int64_t cpuTimeNs(clockid_t clock)
{
    timespec now;
    if (clock == 0 || clock_gettime(clock, &now) != 0)
        return -1;
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The mark is made before the Suspend, so a call that finds itself suspended
// also finds whether the stop was meant for it.
static void stopCall(vorn_ScriptGuard* guard, uint64_t call)
{
    guard->stoppedCall.store(call);
    guard->context->Suspend();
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

// A call's CPU time is counted from the guard's first look at it, so a call
// is stopped only once it has used at least its limit, and aborted only once
// it has used its limit again after its Suspend: a call that is only waiting
// for the CPU to report its stop uses none.
static void* guardScriptCalls(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    uint64_t seen = 0;
    int64_t seenAtNs = 0;
    bool suspended = false;
    while (waitGuardPeriod(guard))
    {
        uint64_t call = guard->running.load(std::memory_order_acquire);
        int64_t usedNs = call != 0 ? cpuTimeNs(guard->callerClock.load(std::memory_order_relaxed)) : -1;
        if (call == 0 || usedNs < 0 || call != seen)
        {
            seen = usedNs < 0 ? 0 : call;
            seenAtNs = usedNs;
            suspended = false;
            continue;
        }
        if (usedNs - seenAtNs < guard->limitMs.load(std::memory_order_relaxed) * 1000000LL)
            continue;
        if (!suspended)
        {
            stopCall(guard, call);
            suspended = true;
            seenAtNs = usedNs;
        }
        else
        {
            guard->abortedCall.store(call);
            guard->context->Abort();
            seen = 0;
        }
    }
    return nullptr;
}

static vorn_ScriptGuard* startGuard(asIScriptContext* context)
{
    void* memory = vorn_AllocateGeneralMemory(sizeof(vorn_ScriptGuard));
    if (memory == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the script guard");
    vorn_ScriptGuard* guard = new (memory) vorn_ScriptGuard{};
    guard->context = context;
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
    if (guard == nullptr)
        return;
    pthread_mutex_lock(&guard->lock);
    guard->quit = true;
    pthread_cond_signal(&guard->wake);
    pthread_mutex_unlock(&guard->lock);
    pthread_join(guard->thread, nullptr);
    pthread_cond_destroy(&guard->wake);
    pthread_mutex_destroy(&guard->lock);
    vorn_FreeGeneralMemory(guard);
}

// The call's number, 0 for a call without a limit.
static uint64_t watchCall(vorn_ScriptGuard* guard, uint32_t limitMs)
{
    if (limitMs == 0)
        return 0;
    uint64_t call = ++guard->calls;
    guard->limitMs.store(limitMs, std::memory_order_relaxed);
    guard->callerClock.store(ownCpuClock(), std::memory_order_relaxed);
    guard->running.store(call, std::memory_order_release);
    return call;
}

static void endCall(vorn_ScriptGuard* guard)
{
    guard->running.store(0, std::memory_order_relaxed);
}

// Whether the guard ended the call: the context is left suspended or
// aborted, and the stop was meant for this call; or the abort reached a call
// that the engine made, and the call around it had nothing left to run.
static bool stoppedByGuard(vorn_ScriptGuard* guard, uint64_t call, int state)
{
    if (call == 0)
        return false;
    if (state == asEXECUTION_SUSPENDED || state == asEXECUTION_ABORTED)
        return guard->stoppedCall.load() == call;
    return state == asEXECUTION_FINISHED && guard->abortedCall.load(std::memory_order_relaxed) == call;
}

// Says who ran, for how long, and where the script stood; the context is
// left ready for its next call. An aborted call ran for two limits, since
// it ignored the Suspend. Unless it was the engine's own call, it stands
// where the abort was passed on to it, after the call that ignored the stop,
// or it has ended.
static void reportStopped(vorn_AngelScript* host, const char* who, uint32_t limitMs, bool engineCall)
{
    asIScriptContext* context = host->scriptContext;
    int state = context->GetState();
    uint32_t ranMs = state == asEXECUTION_SUSPENDED ? limitMs : 2 * limitMs;
    const char* ignored = "a destructor or another call that did not stop when asked";
    // Longer than a line of the log's own formatting holds.
    char text[1024];
    if (state == asEXECUTION_FINISHED)
    {
        snprintf(
            text, sizeof(text),
            "%s was stopped after running for %u ms, in %s, as it ended. Please correct the code and try "
            "again.\n",
            who, ranMs, ignored);
    }
    else
    {
        const char* section = nullptr;
        int line = context->GetLineNumber(0, nullptr, &section);
        asIScriptFunction* where = context->GetFunction(0);
        snprintf(
            text, sizeof(text),
            "%s was stopped after running for %u ms, in %s%s'%s' at %s:%d. Please correct the code and try "
            "again.\n",
            who, ranMs, state == asEXECUTION_ABORTED && !engineCall ? ignored : "",
            state == asEXECUTION_ABORTED && !engineCall ? ", returning to " : "",
            where != nullptr ? where->GetDeclaration(true, false, true) : "", fileNameOf(section), line);
    }
    Log_Error(text);
    // A suspended call is ended; an abort may still wait in the context.
    if (state == asEXECUTION_SUSPENDED)
        context->Abort();
    else
        context->Unprepare();
}

static void reportStoppedFunction(vorn_AngelScript* host, asIScriptFunction* function, uint32_t limitMs,
                                  bool engineCall)
{
    // The engine hands every declaration out in one buffer.
    char who[300];
    snprintf(who, sizeof(who), "The script function '%s'", function->GetDeclaration(true, false, true));
    reportStopped(host, who, limitMs, engineCall);
}

static void prepareEntryPoint(asIScriptContext* context, asIScriptFunction* function, const float* deltaTime)
{
    context->Prepare(function);
    if (deltaTime != nullptr)
        context->SetArgFloat(0, *deltaTime);
}

// deltaTime null: init or quit, under the longer limit.
static void runEntryPoint(vorn_AngelScript* host, asIScriptFunction* function, const float* deltaTime)
{
    if (s_compileErrorFlag || function == nullptr)
        return;
    asIScriptContext* context = host->scriptContext;
    vorn_ScriptGuard* guard = host->guard;
    prepareEntryPoint(context, function, deltaTime);
    uint32_t limitMs = deltaTime != nullptr ? host->frameLimitMs : host->initLimitMs;
    uint64_t call = watchCall(guard, limitMs);
    int result;
    for (;;)
    {
        result = context->Execute();
        if (result != asEXECUTION_SUSPENDED && result != asEXECUTION_ABORTED)
            break;
        if (stoppedByGuard(guard, call, result))
            break;
        // Meant for an earlier call: this one has not begun.
        if (result == asEXECUTION_ABORTED)
            prepareEntryPoint(context, function, deltaTime);
    }
    endCall(guard);
    if (result == asEXECUTION_EXCEPTION)
        Log_ErrorF(deltaTime != nullptr
                       ? "An exception '%s' occurred when running angelscript function. Please "
                         "correct the code and try again.\n"
                       : "An exception '%s' occurred. Please correct the code and try again.\n",
                   context->GetExceptionString());
    else if (stoppedByGuard(guard, call, result))
        reportStoppedFunction(host, function, limitMs, false);
}

// The engine asks for a context whenever it runs script code while no script
// runs, as it does for the destructors of a discarded module's objects: it
// gets the host's one context, under the longer limit. Busy, it gets none
// and leaves that destructor out, which is better than running it unwatched.
static asIScriptContext* lendContext(asIScriptEngine*, void* user)
{
    vorn_AngelScript* host = static_cast<vorn_AngelScript*>(user);
    asIScriptContext* context = host->scriptContext;
    if (context == nullptr || host->guard->engineCall != 0 || context->GetState() == asEXECUTION_ACTIVE ||
        context->GetState() == asEXECUTION_SUSPENDED)
        return nullptr;
    // Drops a stop that is still waiting for an earlier call.
    context->Unprepare();
    host->guard->engineCall = watchCall(host->guard, host->initLimitMs);
    return context;
}

static void takeContextBack(asIScriptEngine*, asIScriptContext* context, void* user)
{
    vorn_AngelScript* host = static_cast<vorn_AngelScript*>(user);
    vorn_ScriptGuard* guard = host->guard;
    endCall(guard);
    if (stoppedByGuard(guard, guard->engineCall, context->GetState()))
    {
        asIScriptFunction* called = context->GetFunction(context->GetCallstackSize() - 1);
        if (called != nullptr)
            reportStoppedFunction(host, called, host->initLimitMs, true);
    }
    guard->engineCall = 0;
    context->Unprepare();
}

// The module's global variables get their first values on the host's context,
// under the longer limit, rather than inside the build, where nothing watches
// them. False when an initialiser failed or was stopped.
static bool initGlobalVariables(vorn_AngelScript* host, asIScriptModule* module)
{
    uint64_t call = watchCall(host->guard, host->initLimitMs);
    int result = module->ResetGlobalVars(host->scriptContext);
    endCall(host->guard);
    if (result >= 0)
        return true;
    if (stoppedByGuard(host->guard, call, host->scriptContext->GetState()))
        reportStopped(host, "The initialization of the script's global variables", host->initLimitMs, false);
    else if (host->scriptContext->GetState() == asEXECUTION_SUSPENDED)
        host->scriptContext->Abort();
    return false;
}

// Its objects' destructors run here, on the context the engine is lent, and
// so do those of objects that only the collector finds.
static void discardModule(vorn_AngelScript* host)
{
    // The context still holds the last function it ran; letting go of it
    // frees the discarded module now instead of at the next Prepare.
    host->scriptContext->Unprepare();
    asIScriptModule* old = host->scriptEngine->GetModule(Zstr_Chars(&host->moduleName), asGM_ONLY_IF_EXISTS);
    if (old != nullptr)
        old->Discard();
    host->scriptEngine->GarbageCollect(asGC_FULL_CYCLE);
}

// Null, with the error that asks for it, when the module lacks the function.
static asIScriptFunction* findEntryPoint(asIScriptModule* module, const char* declaration)
{
    asIScriptFunction* function = module->GetFunctionByDecl(declaration);
    if (function == nullptr)
        Log_ErrorF("The script must have the function '%s'. Please add it and try again.\n", declaration);
    return function;
}

static void ReloadAngelScriptCode(vorn_AngelScript* host)
{
    host->initFunction = nullptr;
    host->frameFunction = nullptr;
    host->quitFunction = nullptr;
    discardModule(host);
    const char* moduleName = Zstr_Chars(&host->moduleName);
    const char* mainFile = Zstr_Chars(&host->mainFilePath);

    CScriptBuilder builder;
    builder.DefineWord("USE_ANGEL_AS_SCRIPT");
    if (builder.StartNewModule(host->scriptEngine, moduleName) < 0)
        AssertFunctionPrintf(SourcePath, __LINE__, "Failed starting module %s\n", moduleName);
    if (builder.AddSectionFromFile(mainFile) < 0)
        Log_ErrorF("Failed to add %s to angel module\n", mainFile);
    s_compileErrorFlag = false;
    if (builder.BuildModule() < 0)
    {
        // The compiler's own errors already said why.
        if (s_compileErrorFlag)
            s_compileErrorFlag = false;
        else
            Log_ErrorF("Failed to build angel module\n");
        return;
    }

    asIScriptModule* module = host->scriptEngine->GetModule(moduleName, asGM_ONLY_IF_EXISTS);
    if (module == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Failed to get module\n");
    if (!initGlobalVariables(host, module))
    {
        // The engine named the variable; its error says nothing more.
        s_compileErrorFlag = false;
        return;
    }
    host->initFunction = findEntryPoint(module, InitDeclaration);
    if (host->initFunction == nullptr)
        return;
    host->frameFunction = findEntryPoint(module, FrameDeclaration);
    if (host->frameFunction == nullptr)
        return;
    host->quitFunction = findEntryPoint(module, QuitDeclaration);
    if (host->quitFunction == nullptr)
        return;
    Log_InfoF("Loaded AngelScipt file %s\n", mainFile);
}

// Everything scripts can see, once per engine. The GL binding comes before
// the library's own script API, whose GLU declarations use its type names.
static void registerScriptInterface(asIScriptEngine* engine)
{
    RegisterScriptArray(engine, true);
    RegisterScriptMath(engine);
    RegisterOpenGL(engine);
    RegisterVORN(engine);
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
    registerScriptInterface(host->scriptEngine);
    host->scriptContext = host->scriptEngine->CreateContext();
    host->frameLimitMs = VORN_SCRIPT_FRAME_LIMIT_MS;
    host->initLimitMs = VORN_SCRIPT_INIT_LIMIT_MS;
    host->guard = startGuard(host->scriptContext);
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
        discardModule(host);
    stopGuard(host->guard);
    if (host->scriptContext != nullptr)
        host->scriptContext->Release();
    host->scriptContext = nullptr;
    if (host->scriptEngine != nullptr)
        host->scriptEngine->ShutDownAndRelease();
    Zstr_Release(&host->mainFilePath);
    Zstr_Release(&host->mainFileResolved);
    Zstr_Release(&host->fileType);
    Zstr_Release(&host->moduleName);
    Zstr_Release(&host->pendingRootDir);
    Zstr_Release(&host->pendingFilePath);
    pthread_mutex_destroy(&host->reloadLock);
    vorn_FreeGeneralMemory(host);
}
