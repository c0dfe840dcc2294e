// The script host without a watcher: builds, the entry points, compiler
// messages, script exceptions, the script-free host and the fatal checks.
#include "vorn/vorn-angelscript.h"
#include "scriptglobal.h"
#include "tempfolder.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

// Exercises the AngelScript host through its C entry points: building a script from a file,
// running its init, frame and quit functions, and what it prints along the way. Each host is made
// through createQuietly, which captures the creation log so a test can search it. Runs are
// captured the same way, and an empty capture means nothing was printed. Script state is read
// directly from the module's globals by name. Aborting preconditions are checked in a forked child
// through RunInChild, and one test writes its scripts into a TempFolder.
static const std::string Scripts = VORN_TEST_DATA "/scripts/";
// Error and warning lines start with a colour escape and a tag, as the host prints them, and
// expected text is built from these prefixes.
static const std::string Error = "\x1b[35m[Error] \x1b[0m";
static const std::string Warning = "\x1b[36m[Warning] \x1b[0m";

static void* globalAddress(vorn_AngelScript* host, const char* name)
{
    // The lookup goes through the module of the host's own name, so hosts built under different
    // module names are read separately.
    return scriptGlobal(host->scriptEngine->GetModule(Zstr_Chars(&host->moduleName)), name);
}

static int globalInt(vorn_AngelScript* host, const char* name)
{
    void* address = globalAddress(host, name);
    // A missing global fails the test with its name but returns -1 rather than dereferencing null.
    EXPECT_NE(address, nullptr) << name;
    return address != nullptr ? *static_cast<int*>(address) : -1;
}

static vorn_AngelScript* createQuietly(const std::string& path, const char* module,
                                       std::string* log = nullptr)
{
    vorn_AngelScript* host = nullptr;
    // Creation prints its progress and compiler messages to stdout; capturing them keeps the test
    // output quiet and lets tests inspect them.
    std::string out = CaptureStdout([&] { host = vorn_InitAngelScript(path.c_str(), nullptr, module); });
    if (log != nullptr)
        *log = out;
    return host;
}

TEST(AngelScriptHost, BuildsAndRunsTheThreeEntryPoints)
{
    std::string path = Scripts + "counter.cpp";
    std::string log;
    vorn_AngelScript* host = createQuietly(path, "counter", &log);
    ASSERT_NE(host, nullptr);
    // Both lines are printed during creation, which also builds the script.
    EXPECT_NE(log.find("AngelScript filetype read as '.cpp'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded AngelScipt file " + path + "\n"), std::string::npos) << log;
    EXPECT_TRUE(Zstr_EqualCString(&host->moduleName, "counter"));
    ASSERT_NE(host->initFunction, nullptr);
    ASSERT_NE(host->frameFunction, nullptr);
    ASSERT_NE(host->quitFunction, nullptr);
    // The creator builds only; init waits for the application.
    EXPECT_EQ(globalInt(host, "initCount"), 0);
    EXPECT_EQ(globalInt(host, "scriptBuild"), 1);

    std::string runLog = CaptureStdout(
        [&]
        {
            vorn_RunAngelScriptInit(host);
            vorn_RunAngelScriptFrame(host, 0.5f);
            vorn_RunAngelScriptFrame(host, 0.25f);
            vorn_RunAngelScriptQuit(host);
        });
    // A clean run prints nothing.
    EXPECT_EQ(runLog, "");
    EXPECT_EQ(globalInt(host, "initCount"), 1);
    EXPECT_EQ(globalInt(host, "frameCount"), 2);
    // lastDelta holds the latest frame's argument, 0.25, so each frame call passes its own delta.
    EXPECT_EQ(*static_cast<float*>(globalAddress(host, "lastDelta")), 0.25f);
    EXPECT_EQ(globalInt(host, "quitCount"), 1);
    vorn_DeinitAngelScript(host);
}

TEST(AngelScriptHost, NullModuleNameGivesAngelModule)
{
    // With no module name, the host takes "AngelModule", and the engine holds a module of that
    // name.
    vorn_AngelScript* host = createQuietly(Scripts + "counter.cpp", nullptr);
    EXPECT_TRUE(Zstr_EqualCString(&host->moduleName, "AngelModule"));
    EXPECT_NE(host->scriptEngine->GetModule("AngelModule"), nullptr);
    vorn_DeinitAngelScript(host);
}

TEST(AngelScriptHost, FileTypeIsTheFileNamesOwnExtension)
{
    struct Case
    {
        const char* path;
        const char* fileType;
    };
    // The extension comes only from the last path component, after its last dot. A dot in a folder
    // name, or the leading dot of a hidden file, does not count.
    const Case cases[] = {
        {"scripts/angel.cpp", ".cpp"},
        {"noextension", ""},
        {"./relative.cpp", ".cpp"},
        {"my.dir/angel.cpp", ".cpp"},
        {"/home/first.last/game.v2/scripts/angel.cpp", ".cpp"},
        {"game.v2/noextension", ""},
        {"scripts/.hidden", ""},
        {"archive.tar.as", ".as"},
    };
    for (const Case& c : cases)
    {
        std::string log;
        vorn_AngelScript* host = createQuietly(c.path, "filetype", &log);
        EXPECT_TRUE(Zstr_EqualCString(&host->fileType, c.fileType))
            << c.path << " gave " << Zstr_Chars(&host->fileType);
        bool logged = log.find("AngelScript filetype read as") != std::string::npos;
        // The file-type line is logged exactly when there is an extension to report.
        EXPECT_EQ(logged, c.fileType[0] != '\0') << c.path;
        if (logged)
        {
            EXPECT_NE(log.find(std::string("AngelScript filetype read as '") + c.fileType + "'\n"),
                      std::string::npos);
        }
        vorn_DeinitAngelScript(host);
    }
}

// A main file that cannot be opened is said with the system's reason, not
// as a script that lacks its entry points, and nothing runs.
TEST(AngelScriptHost, UnopenableMainFileIsSaidWithItsReasonAndNothingRuns)
{
    struct Case
    {
        std::string path;
        const char* reason;
    };
    // One path names a file that is absent; the other runs through a regular file as if it were a
    // folder. Each gives its own system reason.
    const Case cases[] = {
        {Scripts + "does-not-exist.cpp", "No such file or directory"},
        {Scripts + "counter.cpp/game.cpp", "Not a directory"},
    };
    // The builder's error about the file must stop no other host's script.
    vorn_AngelScript* other = createQuietly(Scripts + "counter.cpp", "counter");
    for (const Case& c : cases)
    {
        std::string log;
        vorn_AngelScript* host = createQuietly(c.path, "missing", &log);
        // Nothing is built from no file, and so the script has no init.
        EXPECT_TRUE(Contains(log, Error + "Cannot open the main script file " + c.path + ": " + c.reason +
                                      "\n" + Error + "Failed to add " + c.path + " to angel module\n" + Error +
                                      "The script must have the function 'void angelscript_init()'. Please add "
                                      "it and try again.\n"))
            << log;
        // The failure to open stops things before any build, so no build failure is reported.
        EXPECT_FALSE(Contains(log, "Failed to build angel module")) << log;
        EXPECT_EQ(host->initFunction, nullptr);
        EXPECT_EQ(host->frameFunction, nullptr);
        std::string runLog = CaptureStdout(
            [&]
            {
                vorn_RunAngelScriptInit(host);
                vorn_RunAngelScriptFrame(host, 0.016f);
                vorn_RunAngelScriptQuit(host);
            });
        EXPECT_EQ(runLog, "");
        vorn_DeinitAngelScript(host);
    }
    // The other host still runs its init after these failures.
    std::string runLog = CaptureStdout([&] { vorn_RunAngelScriptInit(other); });
    EXPECT_EQ(runLog, "");
    EXPECT_EQ(globalInt(other, "initCount"), 1);
    vorn_DeinitAngelScript(other);
}

TEST(AngelScriptHost, CompileErrorIsLoggedWithItsPlaceAndNothingRuns)
{
    std::string log;
    vorn_AngelScript* host = createQuietly(Scripts + "broken.cpp", "broken", &log);
    // The missing semicolon is reported on the closing brace's row, after
    // the engine's note of the function it compiled, on a line of its own.
    EXPECT_NE(log.find("Compiling void angelscript_frame(float)\n" + Error + "broken.cpp:9:1 "),
              std::string::npos)
        << log;
    // A compile error leaves the host with no entry point and without the loaded message.
    EXPECT_EQ(log.find("Failed to build angel module"), std::string::npos) << log;
    EXPECT_EQ(log.find("Loaded AngelScipt file"), std::string::npos) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    EXPECT_EQ(host->frameFunction, nullptr);
    EXPECT_EQ(host->quitFunction, nullptr);
    std::string runLog = CaptureStdout(
        [&]
        {
            vorn_RunAngelScriptInit(host);
            vorn_RunAngelScriptFrame(host, 0.016f);
        });
    EXPECT_EQ(runLog, "");
    vorn_DeinitAngelScript(host);
}

// A compiler message longer than a line of the log is cut to one and keeps
// its line end, so that the next message starts a line of its own.
TEST(AngelScriptHost, CompilerMessagesLongerThanALogLineEndTheirLine)
{
    // Both rows write their script into this folder as main.cpp, each row overwriting the last.
    TempFolder folder("vorn-longmessage-");
    ASSERT_FALSE(folder.path.empty());
    const std::string entryPoints = "void angelscript_init() {}\n"
                                    "void angelscript_frame(float deltatime) {}\n"
                                    "void angelscript_quit() {}\n";
    struct Row
    {
        const char* what;
        std::string text;
        std::string said; // the start of the long message, after its place
    };
    // The first row's included name is 236 d's plus ".cpp", 240 characters. The second row's call
    // names an undeclared function of 2,000 characters, so each message is longer than a log line.
    const Row rows[] = {
        {"a missing include of 240 characters",
         "#include \"" + std::string(236, 'd') + ".cpp\"\n" + entryPoints,
         std::string(236, 'd') + ".cpp:0:0 Failed to"},
        {"a call of an undeclared function of 2,000 characters",
         "void f() { " + std::string(2000, 'n') + "(); g(); }\n" + entryPoints,
         "main.cpp:1:12 No matching symbol 'nnn"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteFileText(folder.path + "/main.cpp", row.text));
        std::string log;
        vorn_AngelScript* host = createQuietly(folder.path + "/main.cpp", "long", &log);
        size_t start = log.find(Error + row.said);
        ASSERT_NE(start, std::string::npos) << log;
        size_t end = log.find('\n', start);
        ASSERT_NE(end, std::string::npos) << log;
        // After the Error prefix, the message takes exactly 254 characters up to its line end.
        EXPECT_EQ(end - start - Error.size(), 254u) << log;
        EXPECT_EQ(CountOf(log.substr(start, end - start), "[Error]"), 1) << log;
        // The next line starts with its own Error prefix, so the cut message did not run into it.
        EXPECT_EQ(log.compare(end + 1, Error.size(), Error), 0) << log;
        vorn_DeinitAngelScript(host);
    }
}

TEST(AngelScriptHost, MessageNamesTheIncludedFileWithoutItsFolders)
{
    std::string log;
    vorn_AngelScript* host = createQuietly(Scripts + "includes-broken.cpp", "includes", &log);
    // The included file lies in a folder, but the message names it by file name alone, at row 4,
    // column 5.
    EXPECT_NE(log.find(Error + "enemy.cpp:4:5 "), std::string::npos) << log;
    EXPECT_EQ(log.find("sub/enemy.cpp:"), std::string::npos) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    vorn_DeinitAngelScript(host);
}

TEST(AngelScriptHost, WarningIsLoggedAndTheBuildStands)
{
    std::string log;
    vorn_AngelScript* host = createQuietly(Scripts + "warns.cpp", "warns", &log);
    // A warning is printed in the warning colour and does not stop the load: quit is still found.
    EXPECT_NE(log.find(Warning + "warns.cpp:4:18 Value is too large for data type\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Loaded AngelScipt file"), std::string::npos) << log;
    EXPECT_NE(host->quitFunction, nullptr);
    vorn_DeinitAngelScript(host);
}

TEST(AngelScriptHost, FirstMissingEntryPointIsReportedAndTheRestStayNull)
{
    struct Case
    {
        const char* file;
        const char* message;
        bool init, frame;
    };
    // The expectations show entry points checked in the order init, frame, quit. Only the first
    // missing one is reported, and those before it stay found. quit is null in every case, either
    // because it is the one missing or because checking stopped earlier.
    const Case cases[] = {
        {"noinit.cpp",
         "The script must have the function 'void angelscript_init()'. Please add it and try again.\n", false,
         false},
        {"noframe.cpp",
         "The script must have the function 'void angelscript_frame(float deltatime)'. Please add it and try "
         "again.\n",
         true, false},
        {"noquit.cpp",
         "The script must have the function 'void angelscript_quit()'. Please add it and try again.\n", true,
         true},
    };
    for (const Case& c : cases)
    {
        std::string log;
        vorn_AngelScript* host = createQuietly(Scripts + c.file, "missing", &log);
        EXPECT_EQ(CountOf(log, "The script must have the function"), 1) << log;
        EXPECT_NE(log.find(Error + c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Loaded AngelScipt file"), std::string::npos) << log;
        EXPECT_EQ(host->initFunction != nullptr, c.init) << c.file;
        EXPECT_EQ(host->frameFunction != nullptr, c.frame) << c.file;
        EXPECT_EQ(host->quitFunction, nullptr) << c.file;
        vorn_DeinitAngelScript(host);
    }
}

TEST(AngelScriptHost, ScriptWithoutQuitStillRunsInitAndFrame)
{
    vorn_AngelScript* host = createQuietly(Scripts + "noquit.cpp", "noquit");
    vorn_RunAngelScriptInit(host);
    vorn_RunAngelScriptFrame(host, 0.016f);
    // quit is called although the script has none; the calls only need to return.
    vorn_RunAngelScriptQuit(host);
    EXPECT_EQ(globalInt(host, "initCount"), 1);
    EXPECT_EQ(globalInt(host, "frameCount"), 1);
    vorn_DeinitAngelScript(host);
}

TEST(AngelScriptHost, ScriptWithoutInitRunsNoFrame)
{
    vorn_AngelScript* host = createQuietly(Scripts + "noinit.cpp", "noinit");
    // Without init, the frame call runs nothing, so frameCount stays 0.
    vorn_RunAngelScriptFrame(host, 0.016f);
    EXPECT_EQ(globalInt(host, "frameCount"), 0);
    vorn_DeinitAngelScript(host);
}

TEST(AngelScriptHost, ExceptionsAreLoggedAndTheHostGoesOn)
{
    vorn_AngelScript* host = createQuietly(Scripts + "throws.cpp", "throws");
    std::string log = CaptureStdout(
        [&]
        {
            vorn_RunAngelScriptInit(host);
            vorn_RunAngelScriptFrame(host, 0.016f);
            vorn_RunAngelScriptFrame(host, 0.016f);
            vorn_RunAngelScriptQuit(host);
        });
    // The four calls each throw once. Each logs one exception line, in one of two wordings (2 of
    // each), followed by its place line: 8 tagged lines in all.
    EXPECT_EQ(
        CountOf(log,
                Error + "An exception 'Divide by zero' occurred. Please correct the code and try again.\n"),
        2)
        << log;
    EXPECT_EQ(CountOf(log, Error +
                               "An exception 'Divide by zero' occurred when running angelscript function. "
                               "Please correct the code and try again.\n"),
              2)
        << log;
    // Each followed by the place the engine gives for it.
    EXPECT_EQ(CountOf(log, Error + "in 'void angelscript_init()' at throws.cpp:7\n"), 1) << log;
    EXPECT_EQ(CountOf(log, Error + "in 'void angelscript_frame(float deltatime)' at throws.cpp:12\n"), 2) << log;
    EXPECT_EQ(CountOf(log, Error + "in 'void angelscript_quit()' at throws.cpp:17\n"), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 8) << log;
    // The counters reach 2 and 1, so each call ran up to its throw and the host kept calling the
    // script afterwards.
    EXPECT_EQ(globalInt(host, "frameCount"), 2);
    EXPECT_EQ(globalInt(host, "quitCount"), 1);

    // Once the fault is gone the same frame function runs cleanly.
    *static_cast<int*>(globalAddress(host, "divisor")) = 1;
    log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(globalInt(host, "frameCount"), 3);
    vorn_DeinitAngelScript(host);
}

// An error the engine reports while the game runs, outside any build: the
// script stops as after a build error, and the log says so once, besides the
// error itself.
TEST(AngelScriptHost, EngineErrorOutsideABuildStopsTheScriptAndSaysSo)
{
    vorn_AngelScript* host = createQuietly(Scripts + "counter.cpp", "counter");
    std::string log = CaptureStdout(
        [&]
        {
            vorn_RunAngelScriptFrame(host, 0.016f);
            // WriteMessage sends errors as the engine does outside a build. The empty section with
            // row and column 0 gives the ":0:0" prefix.
            host->scriptEngine->WriteMessage("", 0, 0, AngelScript::asMSGTYPE_ERROR, "first");
            host->scriptEngine->WriteMessage("", 0, 0, AngelScript::asMSGTYPE_ERROR, "second");
            vorn_RunAngelScriptFrame(host, 0.016f);
        });
    // The stop notice follows only the first error; the second error is printed alone.
    EXPECT_EQ(log,
              Error + ":0:0 first\n" + Error +
                  "No script code runs from now on until the script builds again. Please correct the code "
                  "and try again.\n" +
                  Error + ":0:0 second\n")
        << log;
    // Only the frame run before the error counted.
    EXPECT_EQ(globalInt(host, "frameCount"), 1);
    vorn_DeinitAngelScript(host);
}

// Native function with an empty body, given to a registration whose declaration is cut short.
static void registered() {}

// The flag that stops the script after an engine's error is one for the
// process: a broken declaration that one host's game registers stops every
// host's script, also once that host is gone, until a host builds again.
TEST(AngelScriptHost, OneHostsEngineErrorStopsEveryHostsScriptUntilABuild)
{
    vorn_AngelScript* good = createQuietly(Scripts + "counter.cpp", "good");
    vorn_AngelScript* other = createQuietly(Scripts + "counter.cpp", "other");
    std::string log = CaptureStdout(
        [&]
        {
            // The unfinished declaration makes other's engine report an error, which stops the
            // script of every host.
            other->scriptEngine->RegisterGlobalFunction("void broken(", AngelScript::asFUNCTION(registered),
                                                        AngelScript::asCALL_CDECL);
            vorn_RunAngelScriptFrame(good, 0.016f);
            vorn_DeinitAngelScript(other);
            vorn_RunAngelScriptFrame(good, 0.016f);
        });
    EXPECT_TRUE(Contains(log, Error + "System function:1:13 Expected data type\n" + Error +
                                  "No script code runs from now on until the script builds again."))
        << log;
    // Neither of good's frames ran, not even the one after other was destroyed.
    EXPECT_EQ(globalInt(good, "frameCount"), 0);
    // Building any host lifts the stop, so good's next frame runs again.
    vorn_AngelScript* next = createQuietly(Scripts + "counter.cpp", "next");
    CaptureStdout([&] { vorn_RunAngelScriptFrame(good, 0.016f); });
    EXPECT_EQ(globalInt(good, "frameCount"), 1);
    vorn_DeinitAngelScript(next);
    vorn_DeinitAngelScript(good);
}

// Counters and last delta written by the native callbacks; the test that uses them resets the
// counters first.
static int cppInits_, cppFrames_, cppQuits_;
static float cppDelta_;

static void cppInit()
{
    cppInits_++;
}

static void cppFrame(float deltaTime)
{
    cppFrames_++;
    cppDelta_ = deltaTime;
}

static void cppQuit()
{
    cppQuits_++;
}

TEST(AngelScriptHost, ScriptFreeHostRunsTheNativeCallbacks)
{
    cppInits_ = cppFrames_ = cppQuits_ = 0;
    vorn_AngelScript* host = vorn_InitAngelCpp(cppInit, cppFrame, cppQuit);
    ASSERT_NE(host, nullptr);
    // A script-free host has no engine and no context; it runs the three callbacks instead.
    EXPECT_EQ(host->scriptEngine, nullptr);
    EXPECT_EQ(host->scriptContext, nullptr);
    vorn_RunAngelScriptInit(host);
    vorn_RunAngelScriptFrame(host, 0.125f);
    vorn_RunAngelScriptFrame(host, 0.5f);
    vorn_RunAngelScriptQuit(host);
    EXPECT_EQ(cppInits_, 1);
    EXPECT_EQ(cppFrames_, 2);
    EXPECT_EQ(cppDelta_, 0.5f);
    EXPECT_EQ(cppQuits_, 1);
    vorn_DeinitAngelScript(host);
    // Deinit is also called with null, and the test requires it to return.
    vorn_DeinitAngelScript(nullptr);
}

TEST(AngelScriptHost, BrokenPreconditionsAreFatal)
{
    struct Case
    {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    // Each broken precondition must abort with an assertion naming the host's source file and the
    // reason.
    const Case cases[] = {
        {"no main file", [] { vorn_InitAngelScript(nullptr, nullptr, "m"); },
         "Must specify main angel script file."},
        {"no frame callback", [] { vorn_InitAngelCpp(cppInit, nullptr, cppQuit); },
         "Must provide pointers to angelscript c++ functions when initializing AngelScript as CPP"},
        {"null host", [] { vorn_RunAngelScriptFrame(nullptr, 0.0f); }, "The script host must not be null"},
    };
    for (const Case& c : cases)
    {
        // The body runs in a fork so that the abort ends only the child.
        ChildResult child = RunInChild(c.body, "\n");
        EXPECT_EQ(child.signal, SIGABRT) << c.name;
        // The assertion text is looked for on the child's standard output.
        EXPECT_NE(child.out.find("Assert failed! source/cross/vorn-angelscript.cpp:"), std::string::npos)
            << child.out;
        EXPECT_NE(child.out.find(c.message), std::string::npos) << child.out;
    }
}
