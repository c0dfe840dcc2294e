// vorn-angelscript: the script host's engine set-up, its module builds, the
// runs of the three entry points on the one context, the compiler's messages
// and the hot reload. The watcher's thread only records that a rebuild is
// due; the frame thread does the rebuild, so the engine is never shared.
// Every piece of script code runs inside a call of the guard
// (vorn-scriptguard), which stops one that overruns its limit, so a script
// that never returns cannot freeze the game, and reports its exceptions.
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-console.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-util.h"

#include "angelscript/scriptopengl/ScriptOpenGL.h"
#include "angelscript/scriptvorn.h"
#include "cross/vorn-scriptguard.h"
#include "cross/vorn-dirwatch.h"
#include "cross/vorn-folder.h"

#include <scriptarray.h>
#include <scriptbuilder.h>
#include <scriptmath.h>

#include <errno.h>
#include <limits.h>
#include <string.h>

#include <string>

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

// The engine's own line on a global variable whose initialiser failed
// names it through a format that garbles a long name: said with the name
// the module's globals give, kept within a line. False for other lines.
static bool sayFailedGlobal(const vorn_AngelScript* host, const asSMessageInfo* message, const char* file)
{
    static const char Failed[] = "Failed to initialize global variable ";
    if (host->guard == nullptr || strncmp(message->message, Failed, sizeof(Failed) - 1) != 0)
        return false;
    char name[1024];
    int before = snprintf(nullptr, 0, "%s:%d:%d %s\n", file, message->row, message->col, Failed);
    if (!ScriptGuard_NameGlobal(host->scriptContext, before, name, sizeof(name)))
        return false;
    Log_ErrorF("%s:%d:%d %s%s\n", file, message->row, message->col, Failed, name);
    return true;
}

static void AngelScriptMessageCallback(const asSMessageInfo* message, void* user)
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
        if (!sayFailedGlobal(static_cast<const vorn_AngelScript*>(user), message, name))
            Log_ErrorF("%s:%d:%d %s\n", name, message->row, message->col, message->message);
        // An error at run time stops the script as a build error does; the
        // game must not just go quiet.
        if (!s_building && !s_compileErrorFlag)
            Log_Error(
                "No script code runs from now on until the script builds again. " SCRIPT_GUARD_CORRECT_CODE
                "\n");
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
    if (!Folder_Resolve(slash != nullptr ? folder : ".", real))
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

// The value of one of the host's limits, which the guard names.
static uint32_t limitOf(const vorn_AngelScript* host, ScriptLimit limit)
{
    return limit == ScriptLimitFrame ? host->frameLimitMs : host->initLimitMs;
}

static void enterCall(vorn_AngelScript* host, ScriptLimit limit, ScriptCallKind kind,
                      asIScriptFunction* entry)
{
    ScriptGuard_EnterCall(host->guard, limitOf(host, limit), limit, kind, entry);
}

// What a call that did not finish leaves on the context: its objects'
// destructors run here, as a call of their own, so that the stop of the call
// does not cut them short too.
static void cleanUpCall(vorn_AngelScript* host, ScriptLimit limit)
{
    enterCall(host, limit, ScriptCallEngine, nullptr);
    host->scriptContext->Unprepare();
    ScriptGuard_LeaveCall(host->guard);
}

// deltaTime null: init or quit, under the longer limit. The guard reports
// an exception as it is raised, and a stop as the call ends.
static void runEntryPoint(vorn_AngelScript* host, asIScriptFunction* function, const float* deltaTime)
{
    if (s_compileErrorFlag || function == nullptr)
        return;
    asIScriptContext* context = host->scriptContext;
    ScriptLimit limit = deltaTime != nullptr ? ScriptLimitFrame : ScriptLimitInit;
    enterCall(host, limit, deltaTime != nullptr ? ScriptCallFrame : ScriptCallInit, function);
    context->Prepare(function);
    if (deltaTime != nullptr)
        context->SetArgFloat(0, *deltaTime);
    int result = context->Execute();
    ScriptGuard_LeaveCall(host->guard);
    if (result != asEXECUTION_FINISHED)
        cleanUpCall(host, limit);
}

// Every request for a context: the engine's, for the script code it runs
// itself, and the game's own; the guard tells them apart. After the guard
// is gone, at the engine's shut-down, the engine gets none.
static asIScriptContext* lendContext(asIScriptEngine* engine, void* user)
{
    vorn_AngelScript* host = static_cast<vorn_AngelScript*>(user);
    if (host->guard == nullptr)
        return nullptr;
    return ScriptGuard_LendContext(host->guard, engine, limitOf(host, ScriptLimitInit), ScriptLimitInit);
}

static void takeContextBack(asIScriptEngine*, asIScriptContext* context, void* user)
{
    ScriptGuard_TakeContextBack(static_cast<vorn_AngelScript*>(user)->guard, context);
}

// The module's global variables get their first values on the host's context,
// under the longer limit, rather than inside the build, where nothing watches
// them. False when an initialiser failed or was stopped.
static bool initGlobalVariables(vorn_AngelScript* host, asIScriptModule* module)
{
    enterCall(host, ScriptLimitInit, ScriptCallGlobals, nullptr);
    int result = module->ResetGlobalVars(host->scriptContext);
    bool stopped = ScriptGuard_LeaveCall(host->guard);
    if (result < 0)
        cleanUpCall(host, ScriptLimitInit);
    return result >= 0 && !stopped;
}

// Its objects' destructors run here, on the contexts the engine is lent, and
// so do those of objects that only the collector finds: one call, under the
// longer limit.
static void discardModule(vorn_AngelScript* host)
{
    enterCall(host, ScriptLimitInit, ScriptCallEngine, nullptr);
    // The context still holds the last function it ran; letting go of it
    // frees the discarded module now instead of at the next Prepare.
    host->scriptContext->Unprepare();
    asIScriptModule* old = host->scriptEngine->GetModule(Zstr_Chars(&host->moduleName), asGM_ONLY_IF_EXISTS);
    if (old != nullptr)
        old->Discard();
    host->scriptEngine->GarbageCollect(asGC_FULL_CYCLE);
    ScriptGuard_LeaveCall(host->guard);
}

// Null, with the error that asks for it, when the module lacks the function.
static asIScriptFunction* findEntryPoint(asIScriptModule* module, const char* declaration)
{
    asIScriptFunction* function = module->GetFunctionByDecl(declaration);
    if (function == nullptr)
        Log_ErrorF("The script must have the function '%s'. Please add it and try again.\n", declaration);
    return function;
}

// The compiler cannot be cut short, and the game waits for it: a build that
// takes longer than the frame limit is said.
static void sayIfSlow(const vorn_AngelScript* host, int64_t tookNs)
{
    uint32_t limitMs = host->frameLimitMs != 0 ? host->frameLimitMs : uint32_t{VORN_SCRIPT_FRAME_LIMIT_MS};
    if (tookNs >= limitMs * 1000000LL)
        Log_WarningF("Building %s took %lld ms\n", Zstr_Chars(&host->mainFilePath),
                     static_cast<long long>(tookNs / 1000000));
}

// Reports give a file's path from the main script's folder, as the builder
// spells it: the builder keeps its files in the order of their names, so
// the main one is known by its resolved path.
static void setScriptFolder(vorn_AngelScript* host, const CScriptBuilder* builder)
{
    char resolved[PATH_MAX * 2];
    for (unsigned i = 0; i < builder->GetSectionCount(); i++)
    {
        std::string section = builder->GetSectionName(i);
        if (resolvePath(section.c_str(), resolved, sizeof(resolved)) &&
            Zstr_EqualCString(&host->mainFileResolved, resolved))
        {
            ScriptGuard_SetScriptFolder(host->guard, section.c_str());
            return;
        }
    }
}

// The builder finds a relative path from the working folder, which it reads
// into a buffer too short for a deep one, and then throws: it is given the
// path from the working folder as the host reads it. Negative, with the
// reason said, when the file cannot be added.
static int addMainFile(const char* mainFile, CScriptBuilder* builder)
{
    bool relative = mainFile[0] != '/';
    char folder[PATH_MAX];
    if (relative && !Folder_Working(folder, sizeof(folder)))
    {
        Log_ErrorF("Cannot load the main script file %s: the working folder cannot be read: %s\n", mainFile,
                   strerror(errno));
        return -1;
    }
    int added =
        builder->AddSectionFromFile(relative ? (std::string(folder) + "/" + mainFile).c_str() : mainFile);
    if (added >= 0)
        return added;
    // The builder names the file but not why it could not open it.
    FILE* file = fopen(mainFile, "r");
    if (file != nullptr)
        fclose(file);
    else
        Log_ErrorF("Cannot open the main script file %s: %s\n", mainFile, strerror(errno));
    return added;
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
    int64_t startNs = ScriptGuard_OwnCpuNs();
    int added = addMainFile(mainFile, &builder);
    setScriptFolder(host, &builder);
    // The build goes on with nothing, and says the script has no init.
    if (added < 0)
        Log_ErrorF("Failed to add %s to angel module\n", mainFile);
    s_compileErrorFlag = false;
    int built = builder.BuildModule();
    sayIfSlow(host, ScriptGuard_OwnCpuNs() - startNs);
    if (built < 0)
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
    if (host->scriptEngine->SetMessageCallback(asFUNCTION(AngelScriptMessageCallback), host, asCALL_CDECL) <
        0)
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
    host->guard = ScriptGuard_Start(host->scriptContext);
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
        ScriptGuard_Stop(host->guard);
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
