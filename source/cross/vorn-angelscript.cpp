// vorn-angelscript: the script host's engine set-up, its module builds, the
// runs of the three entry points on the one context, the compiler's messages
// and the hot reload. The watcher's thread only records that a rebuild is
// due; the frame thread does the rebuild, so the engine is never shared.
// A guard thread per host stops a call into the script that overruns its
// limit, so a script that never returns cannot freeze the game.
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
static const asPWORD MaxScriptStackBytes = 4 << 20;
static const asPWORD MaxScriptCallDepth = 10000;
// How often the guard looks at a running call: a call overruns its limit by
// at most two periods.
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

static void ReloadAngelScriptCode(vorn_AngelScript* host)
{
    host->initFunction = nullptr;
    host->frameFunction = nullptr;
    host->quitFunction = nullptr;
    // The context still holds the last function it ran; letting go of it
    // frees the discarded module now instead of at the next Prepare.
    host->scriptContext->Unprepare();
    const char* moduleName = Zstr_Chars(&host->moduleName);
    const char* mainFile = Zstr_Chars(&host->mainFilePath);
    asIScriptModule* old = host->scriptEngine->GetModule(moduleName, asGM_ONLY_IF_EXISTS);
    if (old != nullptr)
        old->Discard();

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
    host->initFunction = module->GetFunctionByDecl(InitDeclaration);
    if (host->initFunction == nullptr)
    {
        Log_Error(
            "The script must have the function 'void angelscript_init()'. Please add it and try again.\n");
        return;
    }
    host->frameFunction = module->GetFunctionByDecl(FrameDeclaration);
    if (host->frameFunction == nullptr)
    {
        Log_Error(
            "The script must have the function 'void angelscript_frame(float deltatime)'. Please add it and "
            "try again.\n");
        return;
    }
    host->quitFunction = module->GetFunctionByDecl(QuitDeclaration);
    if (host->quitFunction == nullptr)
    {
        Log_Error(
            "The script must have the function 'void angelscript_quit()'. Please add it and try again.\n");
        return;
    }
    Log_InfoF("Loaded AngelScipt file %s\n", mainFile);
}

// The frame thread numbers each call it runs; the guard thread, finding one
// call past its limit of the caller's CPU time, marks it stopped and suspends
// the context. CPU time, so that a loaded machine slowing a call down never
// gets it stopped. A Suspend that comes as its call ends waits in the context
// and suspends the next call at once; that call, not marked, just resumes.
// So the frame thread's side of a call is a few plain stores, with no lock.
struct vorn_ScriptGuard
{
    asIScriptContext* context;
    std::atomic<uint64_t> running; // number of the call in the script, 0 between calls
    std::atomic<uint32_t> limitMs;
    std::atomic<clockid_t> callerClock; // CPU clock of the thread in the call
    std::atomic<uint64_t> stoppedCall;  // the last call the guard suspended
    uint64_t calls;                     // the frame thread's count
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
// is stopped only once it has used at least its limit.
static void* guardScriptCalls(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    uint64_t seen = 0;
    int64_t seenAtNs = 0;
    while (waitGuardPeriod(guard))
    {
        uint64_t call = guard->running.load(std::memory_order_acquire);
        int64_t usedNs = call != 0 ? cpuTimeNs(guard->callerClock.load(std::memory_order_relaxed)) : -1;
        if (call == 0 || usedNs < 0 || call != seen)
        {
            seen = usedNs < 0 ? 0 : call;
            seenAtNs = usedNs;
            continue;
        }
        if (usedNs - seenAtNs >= guard->limitMs.load(std::memory_order_relaxed) * 1000000LL)
        {
            stopCall(guard, call);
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

// Executes the prepared call under the limit (0: none) and answers whether
// the guard stopped it. A suspension meant for an earlier call is resumed.
static bool executeGuarded(vorn_AngelScript* host, uint32_t limitMs, int* result)
{
    vorn_ScriptGuard* guard = host->guard;
    uint64_t call = 0;
    if (limitMs != 0)
    {
        call = ++guard->calls;
        guard->limitMs.store(limitMs, std::memory_order_relaxed);
        guard->callerClock.store(ownCpuClock(), std::memory_order_relaxed);
        guard->running.store(call, std::memory_order_release);
    }
    do
        *result = host->scriptContext->Execute();
    while (*result == asEXECUTION_SUSPENDED && (call == 0 || guard->stoppedCall.load() != call));
    guard->running.store(0, std::memory_order_relaxed);
    return *result == asEXECUTION_SUSPENDED;
}

static void reportStopped(vorn_AngelScript* host, asIScriptFunction* function, uint32_t limitMs)
{
    // The engine hands every declaration out in one buffer.
    char called[256];
    snprintf(called, sizeof(called), "%s", function->GetDeclaration(true, false, true));
    const char* section = nullptr;
    int line = host->scriptContext->GetLineNumber(0, nullptr, &section);
    asIScriptFunction* where = host->scriptContext->GetFunction(0);
    Log_ErrorF("The script function '%s' was stopped after running for %u ms, in '%s' at %s:%d. Please "
               "correct the code and try again.\n",
               called, limitMs, where != nullptr ? where->GetDeclaration(true, false, true) : "",
               fileNameOf(section), line);
}

// deltaTime null: init or quit, under the longer limit.
static void runEntryPoint(vorn_AngelScript* host, asIScriptFunction* function, const float* deltaTime)
{
    if (s_compileErrorFlag || function == nullptr)
        return;
    asIScriptContext* context = host->scriptContext;
    context->Prepare(function);
    if (deltaTime != nullptr)
        context->SetArgFloat(0, *deltaTime);
    uint32_t limitMs = deltaTime != nullptr ? host->frameLimitMs : host->initLimitMs;
    int result;
    bool stopped = executeGuarded(host, limitMs, &result);
    if (result == asEXECUTION_EXCEPTION)
        Log_ErrorF(deltaTime != nullptr ? "An exception '%s' occurred when running angelscript function. Please "
                                          "correct the code and try again.\n"
                                        : "An exception '%s' occurred. Please correct the code and try again.\n",
                   context->GetExceptionString());
    if (stopped)
    {
        reportStopped(host, function, limitMs);
        context->Abort();
    }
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
    host->scriptEngine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, MaxScriptCallDepth);
    registerScriptInterface(host->scriptEngine);
    host->scriptContext = host->scriptEngine->CreateContext();
    host->frameLimitMs = VORN_SCRIPT_FRAME_LIMIT_MS;
    host->initLimitMs = VORN_SCRIPT_INIT_LIMIT_MS;
    host->guard = startGuard(host->scriptContext);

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
    stopGuard(host->guard);
    if (host->scriptContext != nullptr)
        host->scriptContext->Release();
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
