// The script host's builds through a running host: a slow build is said,
// timed by the frame thread's own CPU time; the main script is found from
// the working folder when its path is relative, and only then.
#include "scripthost.h"
#include "scriptreport.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

class HostBuild : public ScriptHostTest
{
  protected:
    // The host made afresh on the main script, in a working folder that has
    // been removed (as while a game ran from it); log holds what it said.
    void startInAGoneFolder(const std::string& main)
    {
        const std::string gone = dir + "gone";
        ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
        ASSERT_EQ(chdir(gone.c_str()), 0);
        ASSERT_EQ(rmdir(gone.c_str()), 0);
        vorn_DeinitAngelScript(host);
        host = nullptr;
        log = CaptureStdout([&] { host = vorn_InitAngelScript(main.c_str(), nullptr, "reload"); });
    }
};

// Script functions enough for a build that takes a while.
static std::string manyFunctions(int count)
{
    std::string functions;
    for (int i = 0; i < count; i++)
        functions += "int f" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + " + 1; }\n";
    return functions;
}

// The time a build's warning says, -1 when none is said.
static long saidBuildMs(const std::string& log, const std::string& mainFile)
{
    const std::regex said("\\[Warning\\] \x1b\\[0mBuilding " + escaped(mainFile) + " took (\\d+) ms\n");
    std::smatch match;
    return std::regex_search(log, match, said) ? std::stol(match[1]) : -1;
}

// The compiler cannot be cut short and the game waits for it: a build that
// takes longer than the frame limit is said with its time.
TEST_F(HostBuild, BuildLongerThanTheFrameLimitIsSaid)
{
    host->frameLimitMs = 20;
    const std::string functions = manyFunctions(5000);
    writeFile(mainFile, functions + script(120));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 120; }, 120)) << log;
    long tookMs = saidBuildMs(log, mainFile);
    ASSERT_GE(tookMs, 0) << log;
    EXPECT_GE(tookMs, 20);
    EXPECT_LE(tookMs, lastFrameCpuMs + 1);
    // The same build, well past a tenth of the limit but under it, is no
    // slow one.
    host->frameLimitMs = static_cast<uint32_t>(3 * tookMs);
    log.clear();
    writeFile(mainFile, functions + script(121));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 121; }, 120)) << log;
    EXPECT_EQ(CountOf(log, "Building "), 0) << log;
    host->frameLimitMs = VORN_SCRIPT_FRAME_LIMIT_MS;
    log.clear();
    EXPECT_EQ(CountOf(saveRunsAgain(122), "Building "), 0);
}

// While it lives, the calling thread and a busy thread of its own share one
// core: the caller gets about half of it.
struct SharedCore
{
    cpu_set_t kept;
    std::atomic<bool> done{false};
    std::thread busy;

    SharedCore()
    {
        sched_getaffinity(0, sizeof(kept), &kept);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
        // It starts on the caller's one core.
        busy = std::thread(
            [this]
            {
                while (!done.load(std::memory_order_relaxed))
                {
                }
            });
    }
    ~SharedCore()
    {
        done = true;
        busy.join();
        sched_setaffinity(0, sizeof(kept), &kept);
    }
};

// The game waits for a build however long the machine takes, but the build
// is slow only by its own CPU time: on a core shared with another thread it
// takes about twice that by the wall clock, and says no more than the time
// it ran.
TEST_F(HostBuild, ABuildOnASharedCoreIsTimedByItsOwnCpuTime)
{
    host->frameLimitMs = 1;
    {
        SharedCore core;
        writeFile(mainFile, manyFunctions(5000) + script(130));
        ASSERT_TRUE(framesUntil([&] { return global("version") == 130; }, 120)) << log;
    }
    ASSERT_GE(lastFrameWallMs, 1.5 * lastFrameCpuMs) << "the core was not shared";
    long tookMs = saidBuildMs(log, mainFile);
    ASSERT_GE(tookMs, 0) << log;
    EXPECT_LE(tookMs, lastFrameCpuMs + 1) << log;
}

// The game the README builds: its main script scripts/game.cpp, given by a
// path from the game's folder, where it runs; a file it includes is placed
// by its path from the main script's folder, the main script by its name.
// A game's folder too deep for the engine's add-on to read as the working
// folder runs the same.
TEST_F(HostBuild, AMainScriptGivenByARelativePathPlacesFilesFromItsFolder)
{
    struct Row
    {
        const char* what;
        std::string folder; // the game's, with a slash at its end
    };
    const Row rows[] = {
        {"a game's folder", dir},
        {"a game's folder of 1,154 characters", dir + folderChain(1155 - dir.size())},
    };
    ASSERT_EQ(rows[1].folder.size(), 1155u);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(shell("mkdir -p '" + row.folder + "scripts/lib'"), 0);
        writeFile(row.folder + "scripts/game.cpp",
                  "#include \"lib/map.cpp\"\n" +
                      withFrame("int frames = 0;\n",
                                "    if (++frames > 1) { int zero = 0; frames = 1 / zero; }\n"
                                "    else crash();"));
        writeFile(row.folder + "scripts/lib/map.cpp", "void crash() { int zero = 0; int q = 1 / zero; }\n");
        ASSERT_EQ(chdir(row.folder.c_str()), 0);
        startHost("scripts/game.cpp", "scripts");
        log.clear();
        frame();
        EXPECT_EQ(countOfAny(log, {exceptionAt("void crash()", 1, "lib/map.cpp")}), 1) << log;
        log.clear();
        frame();
        EXPECT_EQ(countOfAny(log, {exceptionAt("void angelscript_frame(float deltatime)", 5, "game.cpp")}), 1)
            << log;
    }
}

// A working folder that cannot be read (removed while the game ran from it)
// leaves no path to the main script: that is said, and no script runs.
TEST_F(HostBuild, AMainScriptFromAWorkingFolderThatIsGoneIsSaidAndRunsNot)
{
    startInAGoneFolder("scripts/game.cpp");
    EXPECT_EQ(
        countOfAny(log,
                   {exactly(Error + "Cannot load the main script file scripts/game.cpp: the working folder "
                                    "cannot be read: No such file or directory\n")}),
        1)
        << log;
    EXPECT_EQ(CountOf(log, "Cannot open"), 0) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    EXPECT_EQ(host->frameFunction, nullptr);
}

// A main script given by its absolute path needs no working folder: it runs
// though the folder the game was started in is gone.
TEST_F(HostBuild, AMainScriptGivenByAnAbsolutePathRunsFromAWorkingFolderThatIsGone)
{
    startInAGoneFolder(mainFile);
    EXPECT_EQ(CountOf(log, "Cannot "), 0) << log;
    ASSERT_NE(host->frameFunction, nullptr) << log;
    vorn_RunAngelScriptInit(host);
    frame();
    EXPECT_EQ(global("initCount"), 1) << log;
    EXPECT_EQ(global("frameCount"), 1) << log;
}
