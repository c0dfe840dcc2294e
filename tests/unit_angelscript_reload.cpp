// Hot reload end to end: a script in a watched temporary folder is changed on
// disk and the next frames run the rebuilt module, without a window. The
// folder has a dot in its name, as a home folder often has.
#include "vorn/vorn-angelscript.h"
#include "pc/pc-dirwatch.h"
#include "clocks.h"
#include "tempfolder.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <regex>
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

// makeFolder: the file's folder is made first.
static void writeFile(const std::string& path, const std::string& text, bool makeFolder = false)
{
    if (makeFolder)
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    ASSERT_TRUE(WriteFileText(path, text)) << path;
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

class HotReload : public ::testing::Test
{
  protected:
    TempFolder watched{"vorn.reload-"};
    TempFolder marker{"vorn.reload-marker-"};
    // Outside the watch: saves are copied from here.
    TempFolder stage{"vorn.reload-stage-"};
    std::string dir, markerDir, stageDir, mainFile;
    vorn_AngelScript* host = nullptr;
    std::string log; // everything the frames printed

    char startFolder[PATH_MAX] = "";

    void SetUp() override
    {
        ASSERT_NE(getcwd(startFolder, sizeof(startFolder)), nullptr);
        ASSERT_FALSE(watched.path.empty());
        ASSERT_FALSE(marker.path.empty());
        ASSERT_FALSE(stage.path.empty());
        dir = watched.path + "/";
        markerDir = marker.path + "/";
        stageDir = stage.path + "/";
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
    }

    int global(const char* name)
    {
        AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("reload");
        int index = module != nullptr ? module->GetGlobalVarIndexByName(name) : -1;
        return index < 0 ? -1 : *static_cast<int*>(module->GetAddressOfGlobalVar(index));
    }

    double lastFrameCpuMs = 0; // the CPU and wall-clock time of the last frame()
    double lastFrameWallMs = 0;
    double rebuildCpuMs = 0; // of the frame in which saveRunsAgain saw its save run

    void frame()
    {
        double start = threadCpuMs(), wallStart = wallClockMs();
        log += CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
        lastFrameCpuMs = threadCpuMs() - start;
        lastFrameWallMs = wallClockMs() - wallStart;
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
        rebuildCpuMs = lastFrameCpuMs;
        EXPECT_EQ(global("initCount"), 1);
        EXPECT_EQ(global("frameCount"), 1);
        std::string rebuildLog = log;
        log.clear();
        frame();
        EXPECT_EQ(global("frameCount"), 2);
        EXPECT_EQ(log, "");
        return rebuildLog;
    }

    // A native function that uses the given milliseconds of CPU time, for
    // the scripts built from now on.
    void registerBurnCpuMs()
    {
        ASSERT_GE(host->scriptEngine->RegisterGlobalFunction("void burnCpuMs(double)",
                                                             AngelScript::asFunctionPtr(burnCpuMs),
                                                             AngelScript::asCALL_CDECL),
                  0);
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
    EXPECT_EQ(CountOf(log, "Dmon callback on " + dir + "main.cpp\n"), 1) << log;
    EXPECT_EQ(CountOf(log, "Loaded AngelScipt file " + mainFile + "\n"), 1) << log;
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
        EXPECT_EQ(CountOf(log, "Dmon callback on"), row.rebuilds ? 1 : 0) << log;
        frame();
        EXPECT_EQ(CountOf(log, "Dmon callback on"), row.rebuilds ? 1 : 0) << log;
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
        int inFrame = CountOf(log, "Dmon callback on");
        EXPECT_LE(inFrame, 1) << log;
        rebuilds += inFrame;
        usleep(5000);
    }
    settle();
    log.clear();
    frame();
    rebuilds += CountOf(log, "Dmon callback on");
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
    EXPECT_EQ(CountOf(log, "Dmon callback on"), 0) << log;
    EXPECT_EQ(global("version"), 1);
    EXPECT_EQ(global("frameCount"), 2);

    // Moving it back onto its name is a save.
    ASSERT_EQ(rename((mainFile + ".bak").c_str(), mainFile.c_str()), 0);
    ASSERT_TRUE(framesUntil([&] { return CountOf(log, "Dmon callback on") == 1; })) << log;
    EXPECT_EQ(global("frameCount"), 1);
}

TEST_F(HotReload, ScriptChangeInANewSubfolderRebuildsTheMainFile)
{
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0700), 0);
    // The watcher adds the new folder after the kernel reports it; a file
    // written inside before that is only seen by its last close.
    settle();
    writeFile(dir + "sub/enemy.cpp", "// made\n");
    ASSERT_TRUE(framesUntil([&] { return CountOf(log, "Dmon callback on " + dir + "sub/enemy.cpp\n") == 1; }))
        << log;
    writeFile(dir + "sub/enemy.cpp", "// changed\n");
    ASSERT_TRUE(framesUntil([&] { return CountOf(log, "Dmon callback on " + dir + "sub/enemy.cpp\n") == 2; }))
        << log;
    EXPECT_EQ(CountOf(log, "Loaded AngelScipt file " + mainFile + "\n"), 2) << log;
}

TEST_F(HotReload, TwoSavesBetweenFramesGiveOneRebuild)
{
    writeFile(mainFile, script(4));
    writeFile(mainFile, script(5));
    settle();
    frame();
    EXPECT_EQ(global("version"), 5);
    EXPECT_EQ(global("initCount"), 1);
    EXPECT_EQ(CountOf(log, "Dmon callback on"), 1) << log;
    EXPECT_EQ(CountOf(log, "Loaded AngelScipt file"), 1) << log;
}

TEST_F(HotReload, BrokenSaveStopsTheScriptUntilTheFixedSave)
{
    writeFile(mainFile, "int version = 6;\nvoid angelscript_init() { version = }\n");
    ASSERT_TRUE(framesUntil([&] { return CountOf(log, "Dmon callback on") == 1; })) << log;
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
    EXPECT_EQ(CountOf(log, "Loaded AngelScipt file"), 1) << log;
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
        EXPECT_EQ(CountOf(log, "Dmon callback on"), 0) << log;
        EXPECT_EQ(global("version"), 1);
        EXPECT_EQ(global("frameCount"), 2);
        ASSERT_EQ(shell("mv sub/main.cpp main.cpp"), 0);
        settle();
        frame();
        EXPECT_EQ(CountOf(log, "Dmon callback on"), 1) << log;
        EXPECT_EQ(global("frameCount"), 1);
    }
}

static const std::string Error = "\x1b[35m[Error] \x1b[0m";

// Short limits for the code that never returns: each stop costs one.
static const uint32_t FrameLimitMs = 300;
static const uint32_t InitLimitMs = 500;

static const char* const Frame = "The script function 'void angelscript_frame(float deltatime)'";
static const char* const Init = "The script function 'void angelscript_init()'";
static const char* const Globals = "The initialization of the script's global variables";

// A line the log must hold, as a regular expression; the time it gives, its
// first group, must be at least minMs, and the time it says went into native
// functions, its second group, at least minNativeMs and at most the first.
struct Line
{
    std::string pattern;
    long minMs;
    long minNativeMs;
};
// Lines of which one is expected.
typedef std::vector<Line> OneOf;

static std::string escaped(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The text as it stands, as a line.
static Line exactly(const std::string& text)
{
    return {escaped(text), 0, 0};
}

static int countOfAny(const std::string& text, const OneOf& lines)
{
    int count = 0;
    for (const Line& line : lines)
    {
        std::regex re(line.pattern);
        for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i)
        {
            bool native = i->size() >= 3 && (*i)[2].matched;
            count += (i->size() < 2 || !(*i)[1].matched || std::stol((*i)[1]) >= line.minMs) &&
                     (!native ||
                      (std::stol((*i)[2]) >= line.minNativeMs && std::stol((*i)[2]) <= std::stol((*i)[1])));
        }
    }
    return count;
}

static OneOf either(const OneOf& one, const OneOf& other)
{
    OneOf both = one;
    both.insert(both.end(), other.begin(), other.end());
    return both;
}

// What a stop after time in native functions adds to its line.
static const std::string NativeTail =
    ", the first place it could be stopped: \\d+ ms of that went into native functions[^\n]*\n";

// The call's time is counted from the guard's first look at it, a period
// after it started, or later on a loaded machine; a native call's time from
// the first look inside it.
static const long LookLateMs = 150;

// How the engine's own calls are named: a module's objects destroyed.
static const char* const Destruction = "The destruction of the script's objects";

// A stop's line, with the time the call had used. A loaded machine may give
// the call so little of a core that the wall clock stops it before its CPU
// time does: either will do, and the wall clock may find the frame thread
// kept from the script's next loop by the load.
static OneOf stoppedLine(const std::string& who, uint32_t limitMs, const char* where, int line,
                         const std::string& file = "main.cpp")
{
    std::string head = escaped(Error + who + " was stopped after ");
    std::string place = escaped(", in '" + std::string(where) + "' at " + file + ":" + std::to_string(line));
    std::string plain = escaped(". Please correct the code and try again.\n");
    return {{head + "running for (\\d+) ms" + place + plain, limitMs, 0},
            {head + "(\\d+) ms of wall-clock time" + place + "(?:" + plain + "|" + NativeTail + ")",
             5 * limitMs, 0}};
}

static OneOf frameStopped(const char* where, int line, const std::string& file = "main.cpp")
{
    return stoppedLine(Frame, FrameLimitMs, where, line, file);
}

// The advice of a frame's report on time that went into native functions.
static std::string frameAdvice(void)
{
    return "Load assets in angelscript_init, or raise the host's frameLimitMs (now " +
           std::to_string(FrameLimitMs) + " ms).";
}

// What a report says of time that went into native functions called from
// one script function, and what to do about it.
static std::string nativeShare(const std::string& caller, const std::string& advice)
{
    return "(\\d+)" + escaped(" ms of that went into native functions called from '" + caller +
                              "', which cannot be cut short. " + advice + "\n");
}

// A call that ran to its end past its limit, by its CPU time or the wall
// clock, having taken at least minMs, and what its report says then; the
// tail's group, if any, at least minSecondMs.
static OneOf ranToItsEnd(const std::string& who, uint32_t limitMs, const std::string& tail, long minMs,
                         long minSecondMs = 0)
{
    std::string head = escaped(Error + who + " ran to its end after ");
    return {{head + "running for (\\d+) ms" +
                 escaped(", past its limit of " + std::to_string(limitMs) + " ms") + tail,
             minMs, minSecondMs},
            {head + "(\\d+) ms of wall-clock time" +
                 escaped(", past its limit of " + std::to_string(5 * limitMs) + " ms of wall-clock time") +
                 tail,
             minMs, minSecondMs}};
}

// A call that passed its limit in native calls of nativeMs from caller and
// ran to its end, having taken at least totalMs.
static OneOf overranLine(const std::string& who, uint32_t limitMs, const std::string& caller,
                         const std::string& advice, long totalMs, long nativeMs)
{
    return ranToItsEnd(who, limitMs, ": " + nativeShare(caller, advice), totalMs - LookLateMs,
                       nativeMs - LookLateMs);
}

// A frame stopped where the script went on after native calls of nativeMs
// from caller.
static OneOf frameStoppedAfterNativeTime(const char* where, int line, long nativeMs, const char* caller)
{
    std::string head = escaped(Error + Frame + " was stopped after ");
    std::string tail = escaped(", in '" + std::string(where) + "' at main.cpp:" + std::to_string(line) +
                               ", the first place it could be stopped: ") +
                       nativeShare(caller, frameAdvice());
    return {{head + "running for (\\d+) ms" + tail, nativeMs - LookLateMs, nativeMs - LookLateMs},
            {head + "(\\d+) ms of wall-clock time" + tail, nativeMs - LookLateMs, nativeMs - LookLateMs}};
}

// The place line that follows every exception's.
static Line exceptionAt(const char* where, int line, const std::string& file = "main.cpp")
{
    return exactly(Error + "in '" + where + "' at " + file + ":" + std::to_string(line) + "\n");
}

// Every time the log gives, by its clock, is at most what the frame took.
static void expectTimesWithin(const std::string& log, double cpuMs, double wallMs)
{
    static const std::regex cpu("running for (\\d+) ms");
    static const std::regex wall("(\\d+) ms of wall-clock time,");
    for (std::sregex_iterator i(log.begin(), log.end(), cpu), end; i != end; ++i)
        EXPECT_LE(std::stol((*i)[1]), cpuMs + 1) << log;
    for (std::sregex_iterator i(log.begin(), log.end(), wall), end; i != end; ++i)
        EXPECT_LE(std::stol((*i)[1]), wallMs + 1) << log;
}

static Line frameException(const char* what)
{
    return exactly(Error + "An exception '" + what +
                   "' occurred when running angelscript function. Please correct the code and try again.\n");
}

// The exception line of init, quit, global initialisers and the engine's own calls.
static Line exception(const char* what)
{
    return exactly(Error + "An exception '" + what + "' occurred. Please correct the code and try again.\n");
}

// The engine's own line on a global variable whose initialiser failed.
static Line globalFailedLine(const char* variable, int line, int column)
{
    return exactly(Error + "main.cpp:" + std::to_string(line) + ":" + std::to_string(column) +
                   " Failed to initialize global variable '" + variable + "'\n");
}

// Far more than any of these rows takes, even in the sanitizer build on a
// loaded machine.
static const unsigned FreezeSeconds = 60;

static const std::string Noted = "int count = 0;\n"
                                 "class Noted { int x; ~Noted() { count++; } }\n";
static const std::string Stuck = "int count = 0;\n"
                                 "class Stuck { ~Stuck() { count++; for (;;) {} } }\n";
static const std::string Compared = "int count = 0;\n"
                                    "class K { int v; int opCmp(const K&in o) const { return v - o.v; } "
                                    "bool opEquals(const K&in o) const { return v == o.v; } }\n";

// A frame that calls an array method on objects in an endless loop.
static std::string loopAround(const char* call)
{
    return Compared +
           "void angelscript_init() {}\n"
           "void angelscript_frame(float deltatime) {\n"
           "    array<K> a(50);\n"
           "    for (uint i = 0; i < a.length(); i++) a[i].v = 50 - i;\n"
           "    while (true) { " +
           call +
           "; count++; }\n"
           "}\n"
           "void angelscript_quit() {}\n";
}

static std::string withFrame(const std::string& globals, const std::string& frameBody)
{
    return globals +
           "void angelscript_init() {}\n"
           "void angelscript_frame(float deltatime) {\n" +
           frameBody +
           "\n}\n"
           "void angelscript_quit() {}\n";
}

static std::string withInit(const std::string& globals, const std::string& initBody)
{
    return globals + "void angelscript_init() {\n" + initBody +
           "\n}\n"
           "void angelscript_frame(float deltatime) {}\n"
           "void angelscript_quit() {}\n";
}

// Script code that fails or never returns, wherever it stands, saved into
// the running game, each time followed by a save of good code. For each:
// one report (a stop reached in an array's call back into the script may
// land there or in the loop around it), the globals as the call left them
// (a held object's destructor ran once; after a stop, no further loop or
// call of that call ran), at most two limits and a second of CPU time for
// the frame that ended it, the next frame, and the next save running as
// usual. A crash or freeze fails the test program.
TEST_F(HotReload, ScriptCodeThatFailsOrNeverReturnsEndsOnceWhereverItStands)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void sleepMs(int)", AngelScript::asFunctionPtr(sleepMs), AngelScript::asCALL_CDECL),
              0);
    registerBurnCpuMs();
    writeFile(dir + "a/util.cpp", "int fromA() { int z = 0; return 1 / z; }\nvoid spinA() { for (;;) {} }\n",
              true);
    writeFile(dir + "b/util.cpp", "int fromB() { int z = 0; return 1 / z; }\nvoid spinB() { for (;;) {} }\n",
              true);
    settle();
    frame();
    host->frameLimitMs = FrameLimitMs;
    host->initLimitMs = InitLimitMs;
    const std::string frameLimit = std::to_string(FrameLimitMs);
    struct Row
    {
        const char* what;
        std::string text;
        std::vector<OneOf> reports; // each once, and no other error
        std::vector<std::pair<const char*, int>> globals;
        bool everyFrame; // the next frame meets the fault again
    };
    const Row rows[] = {
        {"endless loop in frame",
         "int spins = 0;\n"
         "void spin() { for (;;) spins++; }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { spin(); }\n"
         "void angelscript_quit() {}\n",
         {frameStopped("void spin()", 2)},
         {},
         true},
        {"endless loop in init",
         withInit("", "    while (true) {}"),
         {stoppedLine(Init, InitLimitMs, "void angelscript_init()", 2)},
         {},
         false},
        {"endless recursion",
         "int dive(int depth) { return dive(depth + 1) + 1; }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { dive(0); }\n"
         "void angelscript_quit() {}\n",
         {{frameException("Stack overflow")}, {exceptionAt("int dive(int depth)", 1)}},
         {},
         true},
        {"endless recursion of a function without locals",
         "void dive() { dive(); }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { dive(); }\n"
         "void angelscript_quit() {}\n",
         {{frameException("Stack overflow")}, {exceptionAt("void dive()", 1)}},
         {},
         true},
        {"endless loop that waits rather than runs",
         withFrame("", "    while (true) sleepMs(10);"),
         {{{escaped(Error + Frame + " was stopped after ") + "(\\d+)" +
                escaped(" ms of wall-clock time, in 'void angelscript_frame(float deltatime)' at main.cpp:3. "
                        "Please correct the code and try again.\n"),
            5 * FrameLimitMs, 0}}},
         {},
         true},
        {"exception in frame while an object with a destructor is held",
         withFrame(Noted, "    Noted n; Noted@ none; none.x = 1;"),
         {{frameException("Null pointer access")},
          {exceptionAt("void angelscript_frame(float deltatime)", 5)}},
         {{"count", 1}},
         true},
        {"stop in frame while an object with a destructor is held",
         withFrame(Noted, "    Noted n; while (true) {}"),
         {frameStopped("void angelscript_frame(float deltatime)", 5)},
         {{"count", 1}},
         true},
        {"stop in frame while an object whose destructor never returns is held",
         withFrame(Stuck, "    Stuck s; while (true) {}"),
         {frameStopped("void angelscript_frame(float deltatime)", 5),
          stoppedLine(Destruction, FrameLimitMs, "Stuck::~Stuck()", 2)},
         {{"count", 1}},
         true},
        {"exception in a destructor of an object that goes as the frame ends",
         withFrame("int count = 0;\n"
                   "class Noted { int x; }\n"
                   "class Holder { ~Holder() { count++; Noted@ none; none.x = 1; count += 100; } }\n",
                   "    Holder h;"),
         {{frameException("Null pointer access")}, {exceptionAt("Holder::~Holder()", 3)}},
         {{"count", 1}},
         true},
        {"exception in init while an object with a destructor is held",
         withInit(Noted, "    Noted n; Noted@ none; none.x = 1;"),
         {{exception("Null pointer access")}, {exceptionAt("void angelscript_init()", 4)}},
         {{"count", 1}},
         false},
        {"stop in init while an object with a destructor is held",
         withInit(Noted, "    Noted n; while (true) {}"),
         {stoppedLine(Init, InitLimitMs, "void angelscript_init()", 4)},
         {{"count", 1}},
         false},
        {"exception in a global initializer while an object with a destructor is held",
         Noted +
             "int fail() { Noted n; Noted@ none; none.x = 1; return 0; }\n"
             "int value = fail();\n" +
             EntryPoints,
         {{exception("Null pointer access")},
          {exceptionAt("int fail()", 3)},
          {globalFailedLine("value", 4, 5)}},
         {{"count", 1}},
         false},
        {"stop in a global initializer while an object with a destructor is held",
         Noted +
             "int spin() { Noted n; for (;;) {} return 0; }\n"
             "int value = spin();\n" +
             EntryPoints,
         {stoppedLine(Globals, InitLimitMs, "int spin()", 3), {globalFailedLine("value", 4, 5)}},
         {{"count", 1}},
         false},
        {"sortAsc in an endless loop",
         loopAround("a.sortAsc()"),
         {either(frameStopped("int K::opCmp(const K&in o) const", 2),
                 frameStopped("void angelscript_frame(float deltatime)", 7))},
         {},
         true},
        {"sortDesc in an endless loop",
         loopAround("a.sortDesc()"),
         {either(frameStopped("int K::opCmp(const K&in o) const", 2),
                 frameStopped("void angelscript_frame(float deltatime)", 7))},
         {},
         true},
        {"find in an endless loop",
         loopAround("a.find(a[49])"),
         {either(frameStopped("bool K::opEquals(const K&in o) const", 2),
                 frameStopped("void angelscript_frame(float deltatime)", 7))},
         {},
         true},
        {"== with an opEquals that never returns",
         withFrame("int count = 0;\n"
                   "class K { bool opEquals(const K&in o) const { while (true) {} return true; } }\n",
                   "    array<K> a(5), b(5);\n"
                   "    if (a == b) count++;\n"
                   "    count += 100;"),
         {frameStopped("bool K::opEquals(const K&in o) const", 2)},
         {{"count", 0}},
         true},
        {"sort with a callback that never returns",
         withFrame("int count = 0;\n"
                   "bool less(const int&in x, const int&in y) { while (true) {} return x < y; }\n",
                   "    array<int> a = {3, 2, 1};\n"
                   "    a.sort(less);\n"
                   "    count++;"),
         {frameStopped("bool less(const int&in x, const int&in y)", 2)},
         {{"count", 0}},
         true},
        // The array goes on without the callback's answer: only the report says so.
        {"sort with a callback that fails",
         withFrame("int count = 0;\n"
                   "class Noted { int x; }\n"
                   "bool less(const int&in x, const int&in y) { Noted@ none; none.x = 1; return x < y; }\n",
                   "    array<int> a = {3, 2, 1};\n"
                   "    a.sort(less);\n"
                   "    count++;"),
         {{frameException("Null pointer access")},
          {exceptionAt("bool less(const int&in x, const int&in y)", 3)}},
         {{"count", 1}},
         true},
        {"20 destructors that never return, in a frame",
         withFrame(Stuck, "    array<Stuck> a(20);"),
         {frameStopped("Stuck::~Stuck()", 2)},
         {{"count", 1}},
         true},
        {"destructor that never returns, of an object that goes before more code",
         withFrame(Stuck + "void more() { count += 100; }\n", "    { Stuck stuck; }\n"
                                                              "    more();"),
         {frameStopped("Stuck::~Stuck()", 2)},
         {{"count", 1}},
         true},
        {"global initializer that never returns",
         "int spins = 0;\n"
         "int spin() { for (;;) spins++; return 0; }\n"
         "int value = spin();\n" +
             std::string(EntryPoints),
         {stoppedLine(Globals, InitLimitMs, "int spin()", 2), {globalFailedLine("value", 3, 5)}},
         {},
         false},
        // No loop or call to stop at: it ends, past its limit, and says so.
        {"straight-line native calls past the limit",
         withFrame("int count = 0;\n",
                   "    burnCpuMs(200); count++; burnCpuMs(200); count++; burnCpuMs(200); count++;\n"
                   "    burnCpuMs(200); count++; burnCpuMs(200); count++; burnCpuMs(200); count++;"),
         {overranLine(Frame, FrameLimitMs, "void angelscript_frame(float deltatime)", frameAdvice(), 1200,
                      1200)},
         {{"count", 6}},
         true},
        {"one long native call, then a script function",
         withFrame("int count = 0;\n"
                   "void setUp() { count++; }\n",
                   "    burnCpuMs(1000);\n"
                   "    setUp();"),
         {frameStoppedAfterNativeTime("void setUp()", 2, 1000, "void angelscript_frame(float deltatime)")},
         {{"count", 0}},
         true},
        {"exception in a global variable's own initializer",
         "int zero = 0;\n"
         "int v = 1 / zero;\n" +
             std::string(EntryPoints),
         {{exception("Divide by zero")},
          {exactly(Error + "in the initialiser of the global variable 'v' at main.cpp:2\n")},
          {globalFailedLine("v", 2, 5)}},
         {},
         false},
        // Files of one name in two folders are told apart by their paths.
        {"exception in an included file",
         "#include \"a/util.cpp\"\n"
         "#include \"b/util.cpp\"\n" +
             withFrame("", "    fromB();"),
         {{frameException("Divide by zero")}, {exceptionAt("int fromB()", 1, "b/util.cpp")}},
         {},
         true},
        {"endless loop in an included file",
         "#include \"a/util.cpp\"\n"
         "#include \"b/util.cpp\"\n" +
             withFrame("", "    spinA();"),
         {frameStopped("void spinA()", 2, "a/util.cpp")},
         {},
         true},
        // The engine goes on with the code around a destructor it ran once
        // the destructor has ended: up to that code's next loop or call.
        {"destructor that never returns, of an object that goes before plain statements",
         withFrame("int afterScope = 0;\n"
                   "int afterCall = 0;\n"
                   "class Tile { ~Tile() { while (true) {} } }\n"
                   "void mark() {}\n",
                   "    { Tile t; } afterScope = 1; mark(); afterCall = 1;"),
         {frameStopped("Tile::~Tile()", 3)},
         {{"afterScope", 1}, {"afterCall", 0}},
         true},
    };
    const double cpuBoundMs = 2 * InitLimitMs + 1000.0;
    auto expectReports = [&](const Row& row)
    {
        for (const OneOf& report : row.reports)
        {
            EXPECT_EQ(countOfAny(log, report), 1) << report[0].pattern << log;
        }
        EXPECT_EQ(CountOf(log, "[Error]"), static_cast<int>(row.reports.size())) << log;
        EXPECT_LE(lastFrameCpuMs, cpuBoundMs) << log;
        expectTimesWithin(log, lastFrameCpuMs, lastFrameWallMs);
    };
    int version = 10;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        FreezeAlarm alarm(FreezeSeconds);
        log.clear();
        writeFile(mainFile, row.text);
        // Whatever the first errors are, they must be these reports.
        ASSERT_TRUE(framesUntil([&] { return CountOf(log, "[Error]") > 0; }, 120)) << log;
        expectReports(row);
        for (const auto& global : row.globals)
            EXPECT_EQ(this->global(global.first), global.second) << global.first;
        // The next frame meets the fault again, or runs without a word.
        log.clear();
        frame();
        if (row.everyFrame)
            expectReports(row);
        else
            EXPECT_EQ(log, "");
        saveRunsAgain(++version);
    }
}

static OneOf globalsStoppedAtStart(const char* where, int line)
{
    return stoppedLine(Globals, VORN_SCRIPT_INIT_LIMIT_MS, where, line);
}

// A script whose global initializer never returns, there when the game
// starts (so under the real init limit): the start ends, reports it, runs
// nothing, and a good save runs.
TEST_F(HotReload, GlobalInitializerThatNeverReturnsAtStartIsStoppedAndTheNextSaveRuns)
{
    FreezeAlarm alarm(FreezeSeconds);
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
    EXPECT_EQ(countOfAny(log, globalsStoppedAtStart("int spin()", 2)), 1) << log;
    EXPECT_EQ(countOfAny(log, {globalFailedLine("value", 3, 5)}), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 2) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    EXPECT_EQ(host->frameFunction, nullptr);
    log.clear();
    vorn_RunAngelScriptInit(host);
    frame();
    EXPECT_EQ(log, "");
    EXPECT_EQ(CountOf(saveRunsAgain(50), "[Error]"), 0);
}

// Global objects whose destructors fail or never return: the engine runs
// them when the module goes, at the rebuild after a save and when the host
// ends, on contexts it is lent. The first stuck one is stopped, the others
// end at once: one report, and about one limit of CPU time for them all. A
// destructor that fails or is stopped while it holds an object of its own
// leaves that object on its context, to go as the context is taken back.
TEST_F(HotReload, GlobalDestructorsThatFailOrNeverReturnAreReportedOnceAtARebuildAndAtTheEnd)
{
    registerBurnCpuMs();
    const std::string noted = "class Noted { int x; ~Noted() { count++; } }\n";
    struct Row
    {
        const char* what;
        std::string globals;
        std::vector<OneOf> reports; // each once, and no other error
    };
    const Row rows[] = {
        {"20 in an array that never return",
         Stuck + "array<Stuck> stuck(20);\n",
         {stoppedLine(Destruction, InitLimitMs, "Stuck::~Stuck()", 2)}},
        // Whichever order the engine takes, one that returns comes first.
        {"one that never returns between two that return",
         Stuck + "class Quick { ~Quick() { count++; } }\nQuick a;\nStuck b;\nQuick c;\n",
         {stoppedLine(Destruction, InitLimitMs, "Stuck::~Stuck()", 2)}},
        {"one that fails while it holds an object",
         "int count = 0;\n" + noted +
             "class Fails { ~Fails() { Noted n; Noted@ none; none.x = 1; } }\n"
             "Fails fails;\n",
         {{exception("Null pointer access")}, {exceptionAt("Fails::~Fails()", 3)}}},
        {"one stopped while it holds an object",
         "int count = 0;\n" + noted +
             "class Spins { ~Spins() { Noted n; for (;;) {} } }\n"
             "Spins spins;\n",
         {stoppedLine(Destruction, InitLimitMs, "Spins::~Spins()", 3)}},
        // Whichever order the engine takes, the native time is Slow's.
        {"one that spends its time in a native call, one that calls a function",
         "int count = 0;\nvoid tick() { count++; }\n"
         "class Slow { ~Slow() { burnCpuMs(" +
             std::to_string(2 * InitLimitMs) +
             "); } }\n"
             "class Quick { ~Quick() { tick(); } }\n"
             "Slow slow;\nQuick quick;\n",
         {either(
             overranLine(Destruction, InitLimitMs, "Slow::~Slow()",
                         "Raise the host's initLimitMs (now " + std::to_string(InitLimitMs) + " ms).",
                         2 * InitLimitMs, 2 * InitLimitMs),
             {{escaped(Error + Destruction + " was stopped after ") + "running for (\\d+) ms" +
                   escaped(", in 'Quick::~Quick()' at main.cpp:4, the first place it could be stopped: ") +
                   nativeShare("Slow::~Slow()",
                               "Raise the host's initLimitMs (now " + std::to_string(InitLimitMs) + " ms)."),
               2 * InitLimitMs - LookLateMs, 2 * InitLimitMs - LookLateMs}})}},
        {"one that ends past the limit in a native function",
         "class Slow { ~Slow() { burnCpuMs(" + std::to_string(2 * InitLimitMs) + "); } }\nSlow slow;\n",
         {overranLine(Destruction, InitLimitMs, "Slow::~Slow()",
                      "Raise the host's initLimitMs (now " + std::to_string(InitLimitMs) + " ms).",
                      2 * InitLimitMs, 2 * InitLimitMs)}},
    };
    auto expectReports = [&](const Row& row, const std::string& text, double cpuMs)
    {
        for (const OneOf& report : row.reports)
        {
            EXPECT_EQ(countOfAny(text, report), 1) << report[0].pattern << text;
        }
        EXPECT_EQ(CountOf(text, "[Error]"), static_cast<int>(row.reports.size())) << text;
        EXPECT_LE(cpuMs, 2 * InitLimitMs + 1000.0);
    };
    int version = 60;
    for (const Row& row : rows)
        for (bool atTheEnd : {false, true})
        {
            SCOPED_TRACE(std::string(row.what) + (atTheEnd ? ", at the end" : ", at a rebuild"));
            FreezeAlarm alarm(FreezeSeconds);
            if (host == nullptr)
            {
                writeFile(mainFile, script(++version));
                startHost(mainFile, dir);
                registerBurnCpuMs();
            }
            host->initLimitMs = InitLimitMs;
            writeFile(mainFile, row.globals + script(++version));
            ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
            frame();
            EXPECT_EQ(global("frameCount"), 2);
            log.clear();
            if (atTheEnd)
            {
                double start = threadCpuMs();
                log = CaptureStdout([&] { vorn_DeinitAngelScript(host); });
                host = nullptr;
                expectReports(row, log, threadCpuMs() - start);
                continue;
            }
            std::string rebuildLog = saveRunsAgain(++version);
            expectReports(row, rebuildLog, rebuildCpuMs);
        }
}

// Slow frames under the limit are no runaways: they run to their end, frame
// after frame. One waits on the wall clock, which never runs slower than the
// CPU time that the limit counts; the other uses its CPU time, taking longer
// on a loaded machine, but far less than the wall-clock bound.
TEST_F(HotReload, FramesUnderTheLimitRunToTheirEnd)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "double wallClockMs()", AngelScript::asFunctionPtr(wallClockMs), AngelScript::asCALL_CDECL),
              0);
    registerBurnCpuMs();
    const std::string waits = "    double start = wallClockMs();\n"
                              "    while (wallClockMs() - start < " +
                              std::to_string(VORN_SCRIPT_FRAME_LIMIT_MS * 0.95) + ") {}\n";
    const std::string burns = "    burnCpuMs(" + std::to_string(VORN_SCRIPT_FRAME_LIMIT_MS * 0.3) + ");\n";
    int version = 30;
    for (const std::string& body : {waits, burns})
    {
        writeFile(mainFile, "int version = " + std::to_string(++version) +
                                ";\n"
                                "int finished = 0;\n"
                                "void angelscript_init() {}\n"
                                "void angelscript_frame(float deltatime) {\n" +
                                body +
                                "    finished++;\n"
                                "}\n"
                                "void angelscript_quit() {}\n");
        ASSERT_TRUE(framesUntil([&] { return global("version") == version && global("finished") >= 3; }, 120))
            << log;
    }
    EXPECT_EQ(log.find("[Error]"), std::string::npos) << log;
}

// A call that overruns inside a native function cannot be stopped there: it
// stops where the script goes on, at its next loop, is reported once, and the
// stop does not carry over to the calls after it.
TEST_F(HotReload, OverrunInANativeFunctionStopsAtTheNextLoopAndOnlyThatCall)
{
    registerBurnCpuMs();
    host->frameLimitMs = FrameLimitMs;
    writeFile(mainFile, "int version = 40;\n"
                        "int frameCount = 0;\n"
                        "int after = 0;\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) {\n"
                        "    if (++frameCount > 1) return;\n"
                        "    burnCpuMs(" +
                            std::to_string(FrameLimitMs * 3) +
                            ");\n"
                            "    for (int i = 0; i < 3; i++) after++;\n"
                            "}\n"
                            "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 40; }, 120)) << log;
    EXPECT_EQ(countOfAny(log, frameStoppedAfterNativeTime("void angelscript_frame(float deltatime)", 8,
                                                          3 * FrameLimitMs,
                                                          "void angelscript_frame(float deltatime)")),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
    EXPECT_EQ(global("after"), 0);
    log.clear();
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_EQ(global("frameCount"), 4) << log;
    EXPECT_EQ(log, "");
}

// A game paused from outside in the middle of a frame (Ctrl-Z and fg, a
// debugger held at a breakpoint, however often): the time in which the
// whole process could not run is no part of the frame's, which runs to its
// end unreported, with the CPU time it needs. Each pattern holds the frame
// for longer than its five limits of wall-clock time.
TEST_F(HotReload, FramePausedFromOutsideRunsToItsEnd)
{
    registerBurnCpuMs();
    host->frameLimitMs = FrameLimitMs;
    writeFile(mainFile, "int version = 70;\n"
                        "int go = 0;\n"
                        "int finished = 0;\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) {\n"
                        "    if (go == 0) return;\n"
                        "    for (int i = 0; i < 50; i++) burnCpuMs(5);\n"
                        "    finished++;\n"
                        "}\n"
                        "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 70; }, 120)) << log;
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("reload");
    *static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("go"))) = 1;
    struct Pattern
    {
        const char* what;
        unsigned pauseMs, runMs, pauses;
    };
    const Pattern patterns[] = {
        {"one long pause", 2500, 0, 1},
        {"pauses shorter than a second, a tenth of a second apart", 900, 100, 3},
        {"breakpoint hits a few milliseconds apart", 1100, 5, 2},
    };
    for (const Pattern& pattern : patterns)
    {
        SCOPED_TRACE(pattern.what);
        int finished = global("finished");
        log.clear();
        pid_t pauser = ForkTiedToParent();
        ASSERT_GE(pauser, 0);
        if (pauser == 0)
        {
            usleep(20 * 1000);
            for (unsigned i = 0; i < pattern.pauses; i++)
            {
                kill(getppid(), SIGSTOP);
                usleep(pattern.pauseMs * 1000);
                kill(getppid(), SIGCONT);
                usleep(pattern.runMs * 1000);
            }
            _exit(0);
        }
        frame();
        int status = 0;
        ASSERT_EQ(waitpid(pauser, &status, 0), pauser);
        EXPECT_GE(lastFrameWallMs, 5 * FrameLimitMs) << "the frame was not paused";
        EXPECT_GE(lastFrameCpuMs, 250);
        EXPECT_EQ(global("finished"), finished + 1) << log;
        EXPECT_EQ(log, "");
    }
}

// Who spent a frame's time, script code or the native functions it called,
// told apart to within a look or two, and the script function that called
// them: the report blames the code that ran away, or says to move the
// native work out of the frame.
TEST_F(HotReload, ReportsTellTheNativeTimeOfAFrameFromItsScriptTime)
{
    registerBurnCpuMs();
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "double cpuMs()", AngelScript::asFunctionPtr(threadCpuMs), AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void sleepMs(int)", AngelScript::asFunctionPtr(sleepMs), AngelScript::asCALL_CDECL),
              0);
    host->frameLimitMs = FrameLimitMs;
    const std::string spin =
        "int n = 0;\n"
        "void spinMs(double ms) { double start = cpuMs(); while (cpuMs() - start < ms) n++; }\n";
    const char* const frameDecl = "void angelscript_frame(float deltatime)";
    struct Row
    {
        const char* what;
        std::string body; // the frame's, from line 6
        OneOf report;
    };
    const Row rows[] = {
        {"script loops, a long native call, a short loop",
         "    spinMs(100);\n"
         "    burnCpuMs(400);\n"
         "    for (int i = 0; i < 10; i++) n++;",
         frameStoppedAfterNativeTime(frameDecl, 8, 400, frameDecl)},
        {"a long native call first, then a loop",
         "    burnCpuMs(500);\n"
         "    for (int i = 0; i < 10; i++) n++;",
         frameStoppedAfterNativeTime(frameDecl, 7, 500, frameDecl)},
        {"script loops past the limit, then a short native call",
         "    spinMs(280);\n"
         "    burnCpuMs(120);",
         ranToItsEnd(
             Frame, FrameLimitMs,
             escaped(", with no loop or call after its limit to stop it at. Please correct the code and "
                     "try again.\n"),
             400 - LookLateMs)},
        {"a long wait in a native call, then a loop",
         "    sleepMs(" + std::to_string(5 * FrameLimitMs + 300) +
             ");\n"
             "    for (int i = 0; i < 10; i++) n++;",
         {{escaped(Error + Frame + " was stopped after ") + "(\\d+) ms of wall-clock time" +
               escaped(", in '" + std::string(frameDecl) +
                       "' at main.cpp:7, the first place it could be stopped: ") +
               nativeShare(frameDecl, frameAdvice()),
           5 * FrameLimitMs, 5 * FrameLimitMs - LookLateMs}}},
    };
    int version = 80;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        FreezeAlarm alarm(FreezeSeconds);
        writeFile(mainFile, withFrame(spin + "int version = " + std::to_string(++version) + ";\n", row.body));
        ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
        log.clear();
        frame();
        EXPECT_EQ(countOfAny(log, row.report), 1) << row.report[0].pattern << log;
        EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
        expectTimesWithin(log, lastFrameCpuMs, lastFrameWallMs);
    }
}

// A native call that runs a script function inside it and raises the
// function's exception again in its caller, as some add-ons do.
static void callBack(AngelScript::asIScriptFunction* function)
{
    AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext();
    std::string failure;
    if (context->PushState() >= 0)
    {
        context->Prepare(function);
        if (context->Execute() == AngelScript::asEXECUTION_EXCEPTION)
            failure = context->GetExceptionString();
        context->PopState();
    }
    function->Release();
    if (!failure.empty())
        context->SetException(failure.c_str());
}

// Exceptions that the script's own catch receives are no report; those that
// no catch of the script receives are, once for each place in a call, every
// frame, even where the engine would say a catch takes them: one raised in
// script code that a native call runs (an array's opCmp or callback, a
// destructor) never crosses that call.
TEST_F(HotReload, ExceptionsNoCatchOfTheScriptReceivesAreSaidOnceForEachPlace)
{
    ASSERT_GE(host->scriptEngine->RegisterFuncdef("void Callback()"), 0);
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction("void callBack(Callback@)",
                                                         AngelScript::asFunctionPtr(callBack),
                                                         AngelScript::asCALL_CDECL),
              0);
    const std::string classes = "int caught = 0;\n"
                                "class N { int v; void f() {} }\n"
                                "class K { int v; int opCmp(const K&in o) const { N@ n; return n.v; } }\n"
                                "class H { ~H() { N@ n; n.f(); } }\n"
                                "class Safe { ~Safe() { try { N@ n; n.f(); } catch { caught += 100; } } }\n"
                                "class A { ~A() { N@ n; n.f(); } }\n"
                                "class B { ~B() { N@ n; n.f(); } }\n"
                                "class P { A a; B b; }\n"
                                "bool less(const int&in x, const int&in y) { N@ n; return n.v < x; }\n"
                                "void fails() { N@ n; n.f(); }\n";
    struct Row
    {
        const char* what;
        std::string body; // the frame's, from line 14
        std::vector<Line> reports;
        int caught;
    };
    const Line nullAccess = frameException("Null pointer access");
    const Row rows[] = {
        {"a failure in the try block itself", "    try { N@ n; n.f(); } catch { caught++; }", {}, 1},
        {"an opCmp that fails under sortAsc in a try",
         "    try { array<K> a(3); a.sortAsc(); } catch { caught++; }",
         {nullAccess, exceptionAt("int K::opCmp(const K&in o) const", 3)},
         0},
        {"a sort callback that fails in a try",
         "    try { array<int> a = {3, 2, 1}; a.sort(less); } catch { caught++; }",
         {nullAccess, exceptionAt("bool less(const int&in x, const int&in y)", 9)},
         0},
        {"a destructor that fails as its try block ends",
         "    try { H h; } catch { caught++; }",
         {nullAccess, exceptionAt("H::~H()", 4)},
         0},
        {"a destructor that catches its own exception", "    { Safe s; }", {}, 100},
        {"a native call raises its callback's exception again in a try",
         "    try { callBack(fails); } catch { caught++; }",
         {},
         1},
        {"a native call raises its callback's exception again",
         "    callBack(fails);",
         {nullAccess, exceptionAt("void fails()", 10)},
         0},
        {"an opCmp that fails under sortAsc, then a failure of the frame's own",
         "    array<K> a(3); a.sortAsc(); N@ n; n.v = 1;",
         {nullAccess, exceptionAt("int K::opCmp(const K&in o) const", 3), nullAccess,
          exceptionAt("void angelscript_frame(float deltatime)", 14)},
         0},
        {"two members' destructors that fail, for each of ten objects",
         "    array<P> ps(10);",
         {nullAccess, exceptionAt("A::~A()", 6), nullAccess, exceptionAt("B::~B()", 7)},
         0},
    };
    int version = 90;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        writeFile(mainFile,
                  withFrame(classes + "int version = " + std::to_string(++version) + ";\n", row.body));
        ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
        for (int i = 0; i < 2; i++)
        {
            int caughtBefore = global("caught");
            log.clear();
            frame();
            int exceptions = 0;
            for (const Line& report : row.reports)
                exceptions += report.pattern == nullAccess.pattern;
            for (const Line& report : row.reports)
                EXPECT_EQ(countOfAny(log, {report}), report.pattern == nullAccess.pattern ? exceptions : 1)
                    << report.pattern << log;
            EXPECT_EQ(CountOf(log, "[Error]"), static_cast<int>(row.reports.size())) << log;
            EXPECT_EQ(global("caught") - caughtBefore, row.caught);
        }
    }
}

// The engine destroys a long chain of objects in time that grows with its
// square, between destructors that take next to nothing: at a rebuild the
// report says the engine spent the time, and every destructor runs.
TEST_F(HotReload, EngineWorkDestroyingALongChainIsSaidAndEveryDestructorRuns)
{
    static int ticks = 0;
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void tick()", AngelScript::asFunctionPtr(+[] { ticks++; }), AngelScript::asCALL_CDECL),
              0);
    const int nodes = 10000;
    host->initLimitMs = 100;
    writeFile(mainFile, "int version = 110;\n"
                        "class Node { Node@ next; ~Node() { tick(); } }\n"
                        "Node@ head;\n"
                        "void angelscript_init() { for (int i = 0; i < " +
                            std::to_string(nodes) +
                            "; i++) { Node n; @n.next = head; @head = n; } }\n"
                            "void angelscript_frame(float deltatime) {}\n"
                            "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 110; }, 120)) << log;
    ticks = 0;
    std::string rebuildLog = saveRunsAgain(111);
    const OneOf report = ranToItsEnd(
        Destruction, 100,
        escaped(": the engine spent ") + "(\\d+)" +
            escaped(
                " ms of that on its own work destroying the script's objects, between the " +
                std::to_string(nodes) +
                " destructors it ran, which cannot be cut short. Keep long chains of objects as arrays of "
                "indexes, or raise the host's initLimitMs (now 100 ms).\n"),
        100);
    EXPECT_EQ(countOfAny(rebuildLog, report), 1) << rebuildLog;
    EXPECT_EQ(CountOf(rebuildLog, "[Error]"), 1) << rebuildLog;
    EXPECT_EQ(ticks, nodes);
}

// The compiler cannot be cut short and the game waits for it: a build that
// takes longer than the frame limit is said with its time.
TEST_F(HotReload, BuildLongerThanTheFrameLimitIsSaid)
{
    host->frameLimitMs = 20;
    std::string functions;
    for (int i = 0; i < 5000; i++)
        functions += "int f" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + " + 1; }\n";
    writeFile(mainFile, functions + script(120));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 120; }, 120)) << log;
    static const std::regex said("\\[Warning\\] \x1b\\[0mBuilding " + escaped(mainFile) +
                                 " took (\\d+) ms\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, said)) << log;
    EXPECT_GE(std::stol(match[1]), 20);
    EXPECT_LE(std::stol(match[1]), lastFrameCpuMs + 1);
    host->frameLimitMs = VORN_SCRIPT_FRAME_LIMIT_MS;
    log.clear();
    EXPECT_EQ(CountOf(saveRunsAgain(121), "Building "), 0);
}

// A stop in a destructor as the frame ends has nothing of the frame left to
// end: the engine passes it on to the frame's context all the same. The
// calls after it, frame and init alike, must run to their end, once each,
// unreported.
TEST_F(HotReload, StopAsTheFrameEndsStopsNothingLater)
{
    FreezeAlarm alarm(FreezeSeconds);
    host->frameLimitMs = FrameLimitMs;
    // The later calls make a call of their own, where a stop still waiting
    // in the context would end them.
    writeFile(mainFile, Stuck + "int version = 45;\n"
                                "int frameCount = 0;\n"
                                "int ticks = 0;\n"
                                "void tick() { ticks++; }\n"
                                "void angelscript_init() { tick(); }\n"
                                "void angelscript_frame(float deltatime) {\n"
                                "    if (++frameCount == 1) { Stuck stuck; } else tick();\n"
                                "}\n"
                                "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 45; }, 120)) << log;
    EXPECT_EQ(countOfAny(log, frameStopped("Stuck::~Stuck()", 2)), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
    ASSERT_EQ(global("ticks"), 1);
    log.clear();
    frame();
    EXPECT_EQ(global("ticks"), 2);
    log += CaptureStdout([&] { vorn_RunAngelScriptInit(host); });
    EXPECT_EQ(global("ticks"), 3);
    frame();
    EXPECT_EQ(global("ticks"), 4);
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
