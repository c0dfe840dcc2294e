// Hot reload end to end: a script in a watched temporary folder is changed on
// disk and the next frames run the rebuilt module, without a window. The
// folder has a dot in its name, as a home folder often has.
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-dirwatch.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

static std::mutex markerLock_;
static std::condition_variable markerSignal_;
static int markers_ = 0;

static void markerSeen(dmon_watch_id, dmon_action_t action, const char*, const char*, const char*, void*)
{
    if (action != DMON_ACTION_MODIFY)
        return;
    std::lock_guard<std::mutex> guard(markerLock_);
    markers_++;
    markerSignal_.notify_all();
}

static void writeFile(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    fputs(text.c_str(), file);
    fclose(file);
}

static const char* const EntryPoints = "int initCount = 0;\n"
                                       "int frameCount = 0;\n"
                                       "void angelscript_init() { initCount++; }\n"
                                       "void angelscript_frame(float deltatime) { frameCount++; }\n"
                                       "void angelscript_quit() {}\n";

static std::string script(int version)
{
    return "int version = " + std::to_string(version) + ";\n" + EntryPoints;
}

static int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        count++;
    return count;
}

class HotReload : public ::testing::Test
{
  protected:
    std::string dir, markerDir, stageDir, mainFile;
    vorn_AngelScript* host = nullptr;
    std::string log; // everything the frames printed

    char startFolder[PATH_MAX] = "";

    void SetUp() override
    {
        ASSERT_NE(getcwd(startFolder, sizeof(startFolder)), nullptr);
        char name[] = "/tmp/vorn.reload-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = std::string(name) + "/";
        markerDir = dir.substr(0, dir.size() - 1) + "-marker/";
        // Outside the watch: saves are copied from here.
        stageDir = dir.substr(0, dir.size() - 1) + "-stage/";
        ASSERT_EQ(mkdir(stageDir.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(markerDir.c_str(), 0700), 0);
        writeFile(markerDir + "marker", "0");
        writeFile(dir + "notes.txt", "notes");
        mainFile = dir + "main.cpp";
        writeFile(mainFile, script(1));
        startHost(mainFile, dir);
    }

    // The host watching the folder under the given spellings of its path.
    void startHost(const std::string& main, const std::string& watched)
    {
        vorn_DeinitAngelScript(host);
        std::string startLog =
            CaptureStdout([&] { host = vorn_InitAngelScript(main.c_str(), watched.c_str(), "reload"); });
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->frameFunction, nullptr) << startLog;
        // The watcher is the host's; the marker folder only rides along on it.
        ASSERT_NE(dmon_watch(markerDir.c_str(), markerSeen, DMON_WATCHFLAGS_RECURSIVE, nullptr).id, 0u);
        vorn_RunAngelScriptInit(host);
    }

    void TearDown() override
    {
        vorn_DeinitAngelScript(host);
        host = nullptr;
        ASSERT_EQ(chdir(startFolder), 0);
        std::string command = "rm -rf '" + dir + "' '" + markerDir + "' '" + stageDir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    int global(const char* name)
    {
        AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("reload");
        int index = module != nullptr ? module->GetGlobalVarIndexByName(name) : -1;
        return index < 0 ? -1 : *static_cast<int*>(module->GetAddressOfGlobalVar(index));
    }

    void frame()
    {
        log += CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    }

    // Runs frames until done() holds; false after the given time, which is
    // only a bound on a machine that has stopped.
    bool framesUntil(const std::function<bool()>& done, int seconds = 5)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            frame();
            if (done())
                return true;
            usleep(2000);
        }
        return false;
    }

    // One inotify queue carries both folders in order: once the marker's
    // write is in, the watcher has handled every change made before it.
    void settle()
    {
        int before;
        {
            std::lock_guard<std::mutex> guard(markerLock_);
            before = markers_;
        }
        writeFile(markerDir + "marker", "1");
        std::unique_lock<std::mutex> guard(markerLock_);
        EXPECT_TRUE(
            markerSignal_.wait_for(guard, std::chrono::seconds(5), [&] { return markers_ > before; }));
    }

    // A shell command in the watched folder, as a person at a terminal saves.
    int shell(const std::string& command)
    {
        return system(("cd '" + dir + "' && " + command).c_str());
    }

    // Saves good code of that version: it rebuilds, its init runs once and
    // its frames run on without a report. Answers what the rebuild printed.
    std::string saveRunsAgain(int version)
    {
        writeFile(mainFile, script(version));
        EXPECT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
        EXPECT_EQ(global("initCount"), 1);
        EXPECT_EQ(global("frameCount"), 1);
        std::string rebuildLog = log;
        log.clear();
        frame();
        EXPECT_EQ(global("frameCount"), 2);
        EXPECT_EQ(log, "");
        return rebuildLog;
    }

    bool reloadPending()
    {
        pthread_mutex_lock(&host->reloadLock);
        bool pending = host->reloadPending;
        pthread_mutex_unlock(&host->reloadLock);
        return pending;
    }
};

TEST_F(HotReload, SavingTheScriptRebuildsItAndRunsInitBeforeTheFrame)
{
    ASSERT_EQ(global("version"), 1);
    writeFile(mainFile, script(2));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 2; })) << log;
    // The frame that rebuilt ran the new init, then the new frame function.
    EXPECT_EQ(global("initCount"), 1);
    EXPECT_EQ(global("frameCount"), 1);
    EXPECT_EQ(countOf(log, "Dmon callback on " + dir + "main.cpp\n"), 1) << log;
    EXPECT_EQ(countOf(log, "Loaded AngelScipt file " + mainFile + "\n"), 1) << log;
    frame();
    EXPECT_EQ(global("frameCount"), 2);
    EXPECT_TRUE(Zstr_EqualCString(&host->pendingFilePath, ""));
}

// One running host through every way a file gets saved, in order: each row
// says whether it rebuilds and which code runs after it.
TEST_F(HotReload, EverySaveStyleRebuildsOnceAndMovesAwayKeepTheCodeRunning)
{
    for (int version : {2, 3, 4, 5})
        writeFile(stageDir + "v" + std::to_string(version) + ".cpp", script(version));
    writeFile(stageDir + "includes-part.cpp", std::string("#include \"part.cpp\"\n") + EntryPoints);
    writeFile(stageDir + "part.cpp", "int version = 6;\n");
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0700), 0);
    const std::string git = "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=vorn "
                            "-c user.email=vorn@localhost ";
    const std::string stage = "'" + stageDir;

    struct Row
    {
        const char* what;
        std::string command;
        bool rebuilds;
        int version; // -1: no code runs
    };
    const Row rows[] = {
        {"a git repository around the script",
         git + "init -q && " + git + "add main.cpp && " + git + "commit -q -m v1", false, 1},
        {"written in place", "cat " + stage + "v2.cpp' > main.cpp", true, 2},
        {"temporary renamed onto it", "cp " + stage + "v3.cpp' main.cpp.tmp && mv main.cpp.tmp main.cpp",
         true, 3},
        {"deleted and created", "rm main.cpp && cp " + stage + "v4.cpp' main.cpp", true, 4},
        {"renamed to a backup, created, backup deleted",
         "mv main.cpp main.cpp~ && cp " + stage + "v5.cpp' main.cpp && rm main.cpp~", true, 5},
        {"git checkout of the changed file", git + "checkout -- main.cpp", true, 1},
        {"saved including a file not written yet", "cat " + stage + "includes-part.cpp' > main.cpp", true,
         -1},
        {"the included file created", "cp " + stage + "part.cpp' part.cpp", true, 6},
        {"a new empty file touched", "touch empty.cpp", false, 6},
        {"moved into a subfolder", "mv main.cpp sub/main.cpp", false, 6},
        {"moved back", "mv sub/main.cpp main.cpp", true, 6},
        {"moved out of the folder", "mv main.cpp " + stage + "main.cpp'", false, 6},
        {"moved back in", "mv " + stage + "main.cpp' main.cpp", true, 6},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        int framesBefore = global("frameCount");
        log.clear();
        ASSERT_EQ(shell(row.command), 0) << row.command;
        settle();
        // The save is handed over whole by the next frame, and only once.
        frame();
        EXPECT_EQ(countOf(log, "Dmon callback on"), row.rebuilds ? 1 : 0) << log;
        frame();
        EXPECT_EQ(countOf(log, "Dmon callback on"), row.rebuilds ? 1 : 0) << log;
        EXPECT_EQ(global("version"), row.version) << log;
        if (row.version < 0)
            continue;
        // A rebuilt module starts its counts anew; an old one counts on.
        EXPECT_EQ(global("initCount"), 1);
        EXPECT_EQ(global("frameCount"), row.rebuilds ? 2 : framesBefore + 2);
    }
}

// A save every few milliseconds, in turn in place, by deletion and through a
// temporary, while the frames run.
TEST_F(HotReload, BurstOfSavesRebuildsAtMostOncePerFrameAndEndsWithTheLastCode)
{
    const int saves = 100;
    int rebuilds = 0;
    for (int i = 1; i <= saves; i++)
    {
        std::string text = script(100 + i);
        if (i % 3 == 1)
        {
            ASSERT_EQ(unlink(mainFile.c_str()), 0);
        }
        if (i % 3 == 2)
        {
            writeFile(dir + "main.cpp.tmp", text);
            ASSERT_EQ(rename((dir + "main.cpp.tmp").c_str(), mainFile.c_str()), 0);
        }
        else
            writeFile(mainFile, text);
        log.clear();
        frame();
        int inFrame = countOf(log, "Dmon callback on");
        EXPECT_LE(inFrame, 1) << log;
        rebuilds += inFrame;
        usleep(5000);
    }
    settle();
    log.clear();
    frame();
    rebuilds += countOf(log, "Dmon callback on");
    EXPECT_GE(rebuilds, 1);
    EXPECT_EQ(global("version"), 100 + saves) << log;
    EXPECT_EQ(global("initCount"), 1);
}

TEST_F(HotReload, OtherExtensionsEmptyCreationDeletionAndMovesAwayTriggerNothing)
{
    writeFile(dir + "notes.txt", "changed notes");
    writeFile(dir + "new.cpp", "");
    ASSERT_EQ(unlink((dir + "new.cpp").c_str()), 0);
    ASSERT_EQ(rename(mainFile.c_str(), (mainFile + ".bak").c_str()), 0);
    settle();
    EXPECT_FALSE(reloadPending());
    frame();
    frame();
    EXPECT_EQ(countOf(log, "Dmon callback on"), 0) << log;
    EXPECT_EQ(global("version"), 1);
    EXPECT_EQ(global("frameCount"), 2);

    // Moving it back onto its name is a save.
    ASSERT_EQ(rename((mainFile + ".bak").c_str(), mainFile.c_str()), 0);
    ASSERT_TRUE(framesUntil([&] { return countOf(log, "Dmon callback on") == 1; })) << log;
    EXPECT_EQ(global("frameCount"), 1);
}

TEST_F(HotReload, ScriptChangeInANewSubfolderRebuildsTheMainFile)
{
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0700), 0);
    // The watcher adds the new folder after the kernel reports it; a file
    // written inside before that is only seen by its last close.
    settle();
    writeFile(dir + "sub/enemy.cpp", "// made\n");
    ASSERT_TRUE(framesUntil([&] { return countOf(log, "Dmon callback on " + dir + "sub/enemy.cpp\n") == 1; }))
        << log;
    writeFile(dir + "sub/enemy.cpp", "// changed\n");
    ASSERT_TRUE(framesUntil([&] { return countOf(log, "Dmon callback on " + dir + "sub/enemy.cpp\n") == 2; }))
        << log;
    EXPECT_EQ(countOf(log, "Loaded AngelScipt file " + mainFile + "\n"), 2) << log;
}

TEST_F(HotReload, TwoSavesBetweenFramesGiveOneRebuild)
{
    writeFile(mainFile, script(4));
    writeFile(mainFile, script(5));
    settle();
    frame();
    EXPECT_EQ(global("version"), 5);
    EXPECT_EQ(global("initCount"), 1);
    EXPECT_EQ(countOf(log, "Dmon callback on"), 1) << log;
    EXPECT_EQ(countOf(log, "Loaded AngelScipt file"), 1) << log;
}

TEST_F(HotReload, BrokenSaveStopsTheScriptUntilTheFixedSave)
{
    writeFile(mainFile, "int version = 6;\nvoid angelscript_init() { version = }\n");
    ASSERT_TRUE(framesUntil([&] { return countOf(log, "Dmon callback on") == 1; })) << log;
    EXPECT_NE(log.find("main.cpp:2:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to build angel module"), std::string::npos) << log;
    // The old module went with the rebuild: nothing of it runs on.
    EXPECT_EQ(global("version"), -1);
    EXPECT_EQ(host->frameFunction, nullptr);
    std::string quiet = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    EXPECT_EQ(quiet, "");

    writeFile(mainFile, script(8));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 8; })) << log;
    EXPECT_EQ(global("initCount"), 1);
    EXPECT_EQ(countOf(log, "Loaded AngelScipt file"), 1) << log;
    frame();
    EXPECT_EQ(global("frameCount"), 2);
}

// The watched folder and the main file under other spellings of their paths:
// the main file moved into a subfolder is still known as itself, so its code
// keeps running, and moved back it is a save.
TEST_F(HotReload, MainFileMovedAwayIsKnownUnderAnySpellingOfTheFolder)
{
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0700), 0);
    const std::string folder = dir.substr(0, dir.size() - 1);
    const std::string name = folder.substr(folder.rfind('/') + 1);
    ASSERT_EQ(chdir(folder.substr(0, folder.size() - name.size()).c_str()), 0);
    struct Row
    {
        std::string main, watched;
    };
    const Row rows[] = {
        {name + "/main.cpp", "./" + name},
        {name + "/main.cpp", folder},
        {"./" + name + "/main.cpp", name},
        {mainFile, "./" + name + "/"},
        {name + "/../" + name + "/main.cpp", folder + "/"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.main + " watched as " + row.watched);
        startHost(row.main, row.watched);
        log.clear();
        ASSERT_EQ(shell("mv main.cpp sub/main.cpp"), 0);
        settle();
        frame();
        frame();
        EXPECT_EQ(countOf(log, "Dmon callback on"), 0) << log;
        EXPECT_EQ(global("version"), 1);
        EXPECT_EQ(global("frameCount"), 2);
        ASSERT_EQ(shell("mv sub/main.cpp main.cpp"), 0);
        settle();
        frame();
        EXPECT_EQ(countOf(log, "Dmon callback on"), 1) << log;
        EXPECT_EQ(global("frameCount"), 1);
    }
}

static double wallClockMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

static const std::string Error = "\x1b[35m[Error] \x1b[0m";

static std::string stoppedLine(const char* function, int limitMs, const char* where, int line)
{
    return Error + "The script function '" + function + "' was stopped after running for " +
           std::to_string(limitMs) + " ms, in '" + where + "' at main.cpp:" + std::to_string(line) +
           ". Please correct the code and try again.\n";
}

// Ends the test program when a call that should have been stopped freezes
// it instead: a frozen test would only end at the test runner's timeout.
struct FreezeAlarm
{
    explicit FreezeAlarm(unsigned seconds)
    {
        alarm(seconds);
    }
    ~FreezeAlarm()
    {
        alarm(0);
    }
};

// The engine's own line on a global variable whose initialiser failed.
static std::string globalFailedLine(const char* variable, int line, int column)
{
    return Error + "main.cpp:" + std::to_string(line) + ":" + std::to_string(column) +
           " Failed to initialize global variable '" + variable + "'\n";
}

// A frame stopped in a call that ignored its Suspend: it ran for two limits.
static std::string ignoredStopLine(const std::string& where)
{
    return Error +
           "The script function 'void angelscript_frame(float deltatime)' was stopped after running for " +
           std::to_string(2 * VORN_SCRIPT_FRAME_LIMIT_MS) +
           " ms, in a destructor or another call that did not stop when asked, " + where +
           ". Please correct the code and try again.\n";
}

static std::string globalsStoppedLine(const char* where, int line)
{
    return Error + "The initialization of the script's global variables was stopped after running for " +
           std::to_string(VORN_SCRIPT_INIT_LIMIT_MS) + " ms, in '" + where +
           "' at main.cpp:" + std::to_string(line) + ". Please correct the code and try again.\n";
}

// Code that never returns, saved into the running game, each time followed
// by a save of good code: the runaway call is stopped and reported with the
// place where it stood, endless recursion is the engine's stack overflow, the
// frames go on, and the good code then runs as usual. The bounds on waiting
// only end a test on a machine that has stopped.
TEST_F(HotReload, RunawayCodeIsStoppedAndTheNextSaveRunsAgain)
{
    FreezeAlarm alarm(600);
    const std::string stackOverflow =
        Error + "An exception 'Stack overflow' occurred when running angelscript function. "
                "Please correct the code and try again.\n";
    struct Row
    {
        const char* what;
        std::string text;
        std::vector<std::string> reports; // each once, and no other error
    };
    const Row rows[] = {
        {"endless loop in frame",
         "int spins = 0;\n"
         "void spin() { for (;;) spins++; }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { spin(); }\n"
         "void angelscript_quit() {}\n",
         {stoppedLine("void angelscript_frame(float deltatime)", VORN_SCRIPT_FRAME_LIMIT_MS, "void spin()",
                      2)}},
        {"endless loop in init",
         "void angelscript_init() {\n"
         "    while (true) {}\n"
         "}\n"
         "void angelscript_frame(float deltatime) {}\n"
         "void angelscript_quit() {}\n",
         {stoppedLine("void angelscript_init()", VORN_SCRIPT_INIT_LIMIT_MS, "void angelscript_init()", 2)}},
        {"endless recursion",
         "int dive(int depth) { return dive(depth + 1) + 1; }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { dive(0); }\n"
         "void angelscript_quit() {}\n",
         {stackOverflow}},
        {"endless recursion of a function without locals",
         "void dive() { dive(); }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { dive(); }\n"
         "void angelscript_quit() {}\n",
         {stackOverflow}},
        // The engine resumes a destructor that finds itself suspended.
        {"destructor that never returns, of an object that goes as the frame ends",
         "class Stuck { ~Stuck() { for (;;) {} } }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) {\n"
         "    Stuck stuck;\n"
         "}\n"
         "void angelscript_quit() {}\n",
         {ignoredStopLine("as it ended")}},
        {"destructor that never returns, of an object that goes before more code",
         "class Stuck { ~Stuck() { for (;;) {} } }\n"
         "int after = 0;\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) {\n"
         "    { Stuck stuck; }\n"
         "    after++;\n"
         "}\n"
         "void angelscript_quit() {}\n",
         {ignoredStopLine("returning to 'void angelscript_frame(float deltatime)' at main.cpp:6")}},
        {"global initializer that never returns",
         "int spins = 0;\n"
         "int spin() { for (;;) spins++; return 0; }\n"
         "int value = spin();\n" +
             std::string(EntryPoints),
         {globalsStoppedLine("int spin()", 2), globalFailedLine("value", 3, 5)}},
    };
    int version = 10;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        log.clear();
        writeFile(mainFile, row.text);
        // Whatever the first errors are, they must be these reports.
        ASSERT_TRUE(framesUntil([&] { return countOf(log, "[Error]") > 0; }, 120)) << log;
        for (const std::string& report : row.reports)
            EXPECT_EQ(countOf(log, report), 1) << log;
        EXPECT_EQ(countOf(log, "[Error]"), static_cast<int>(row.reports.size())) << log;

        saveRunsAgain(++version);
    }
}

static const char* const StuckGlobal = "class Stuck { ~Stuck() { for (;;) {} } }\n"
                                       "Stuck stuck;\n";

// The line for a global object's destructor, which the engine itself runs
// and which ignores its Suspend, so it runs for two limits.
static std::string stuckDestructorLine(uint32_t limitMs)
{
    return Error + "The script function 'Stuck::~Stuck()' was stopped after running for " +
           std::to_string(2 * limitMs) +
           " ms, in 'Stuck::~Stuck()' at main.cpp:1. Please correct the code and try again.\n";
}

// A script whose global initializer never returns, there when the game
// starts: the start ends, reports it, runs nothing, and a good save runs.
TEST_F(HotReload, GlobalInitializerThatNeverReturnsAtStartIsStoppedAndTheNextSaveRuns)
{
    FreezeAlarm alarm(600);
    vorn_DeinitAngelScript(host);
    host = nullptr;
    writeFile(mainFile, "int spins = 0;\n"
                        "int spin() { for (;;) spins++; return 0; }\n"
                        "int value = spin();\n" +
                            std::string(EntryPoints));
    log = CaptureStdout([&] { host = vorn_InitAngelScript(mainFile.c_str(), dir.c_str(), "reload"); });
    // What the host says once it has its engine; the handle API's own lines
    // on this program's missing asset manager come before.
    log = log.substr(log.find("AngelScript filetype read as"));
    EXPECT_EQ(countOf(log, globalsStoppedLine("int spin()", 2)), 1) << log;
    EXPECT_EQ(countOf(log, globalFailedLine("value", 3, 5)), 1) << log;
    EXPECT_EQ(countOf(log, "[Error]"), 2) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    EXPECT_EQ(host->frameFunction, nullptr);
    log.clear();
    vorn_RunAngelScriptInit(host);
    frame();
    EXPECT_EQ(log, "");
    EXPECT_EQ(countOf(saveRunsAgain(50), "[Error]"), 0);
}

// A global object whose destructor never returns: the engine runs it when
// the module goes, at the rebuild after a save and when the host ends.
TEST_F(HotReload, GlobalDestructorThatNeverReturnsIsStoppedAtARebuildAndAtTheEnd)
{
    FreezeAlarm alarm(600);
    // Shorter than the real limit, which the rows would use twice over.
    host->initLimitMs = 500;
    for (bool atTheEnd : {false, true})
    {
        SCOPED_TRACE(atTheEnd ? "at the end" : "at a rebuild");
        writeFile(mainFile, StuckGlobal + script(60));
        ASSERT_TRUE(framesUntil([&] { return global("version") == 60; }, 120)) << log;
        frame();
        EXPECT_EQ(global("frameCount"), 2);
        log.clear();
        if (atTheEnd)
        {
            log = CaptureStdout([&] { vorn_DeinitAngelScript(host); });
            host = nullptr;
            EXPECT_EQ(log, stuckDestructorLine(500));
            break;
        }
        std::string rebuildLog = saveRunsAgain(61);
        EXPECT_EQ(countOf(rebuildLog, stuckDestructorLine(500)), 1) << rebuildLog;
        EXPECT_EQ(countOf(rebuildLog, "[Error]"), 1) << rebuildLog;
    }
}

// A slow frame just under the limit is no runaway: it runs to its end, frame
// after frame. It waits on the wall clock, which never runs slower than the
// CPU time that the limit counts.
TEST_F(HotReload, FrameJustUnderTheLimitRunsToItsEnd)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "double wallClockMs()", AngelScript::asFunctionPtr(wallClockMs), AngelScript::asCALL_CDECL),
              0);
    const double underMs = VORN_SCRIPT_FRAME_LIMIT_MS * 0.95;
    writeFile(mainFile, "int version = 30;\n"
                        "int finished = 0;\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) {\n"
                        "    double start = wallClockMs();\n"
                        "    while (wallClockMs() - start < " +
                            std::to_string(underMs) +
                            ") {}\n"
                            "    finished++;\n"
                            "}\n"
                            "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("finished") >= 3; }, 120)) << log;
    EXPECT_EQ(log.find("was stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("[Error]"), std::string::npos) << log;
}

static void burnCpuMs(double ms)
{
    timespec start, now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000.0 + (now.tv_nsec - start.tv_nsec) / 1e6 < ms);
}

// A call that overruns inside a native function cannot be stopped there: it
// stops where the script goes on, is reported once, and the stop does not
// carry over to the calls after it.
TEST_F(HotReload, OverrunInANativeFunctionStopsOnItsReturnAndOnlyThatCall)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void burnCpuMs(double)", AngelScript::asFunctionPtr(burnCpuMs), AngelScript::asCALL_CDECL),
              0);
    const double overMs = VORN_SCRIPT_FRAME_LIMIT_MS * 1.5;
    writeFile(mainFile, "int version = 40;\n"
                        "int frameCount = 0;\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) {\n"
                        "    if (++frameCount == 1) burnCpuMs(" +
                            std::to_string(overMs) +
                            ");\n"
                            "}\n"
                            "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 40; }, 120)) << log;
    EXPECT_EQ(countOf(log, stoppedLine("void angelscript_frame(float deltatime)", VORN_SCRIPT_FRAME_LIMIT_MS,
                                       "void angelscript_frame(float deltatime)", 6)),
              1)
        << log;
    EXPECT_EQ(countOf(log, "[Error]"), 1) << log;
    log.clear();
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_EQ(global("frameCount"), 4) << log;
    EXPECT_EQ(log, "");
}

// A stop that the guard makes just as its call ends waits in the context,
// a Suspend and an Abort alike; the calls after it, frame and init alike,
// must run to their end, once each, unreported.
TEST_F(HotReload, StopArrivingAfterItsCallEndedStopsNothingLater)
{
    frame();
    ASSERT_EQ(global("frameCount"), 1);
    log.clear();
    int frames = 1, inits = 1;
    for (bool abort : {false, true})
    {
        SCOPED_TRACE(abort ? "Abort" : "Suspend");
        abort ? host->scriptContext->Abort() : host->scriptContext->Suspend();
        frame();
        EXPECT_EQ(global("frameCount"), ++frames);
        abort ? host->scriptContext->Abort() : host->scriptContext->Suspend();
        log += CaptureStdout([&] { vorn_RunAngelScriptInit(host); });
        EXPECT_EQ(global("initCount"), ++inits);
        frame();
        EXPECT_EQ(global("frameCount"), ++frames);
    }
    EXPECT_EQ(log, "");
}

TEST(HotReloadSetUp, UnwatchableFolderLeavesAHostWithoutReloads)
{
    vorn_AngelScript* host = nullptr;
    std::string log = CaptureStdout(
        [&]
        {
            host = vorn_InitAngelScript(VORN_TEST_DATA "/scripts/counter.cpp", "/tmp/vorn-no-such-folder",
                                        "nowatch");
        });
    EXPECT_NE(log.find("Dmon cannot watch directory /tmp/vorn-no-such-folder\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Directory watcher cannot watch /tmp/vorn-no-such-folder"), std::string::npos) << log;
    EXPECT_TRUE(host->dmonInitialized);
    ASSERT_NE(host->frameFunction, nullptr);
    vorn_DeinitAngelScript(host);
}
