// Hot reload end to end: a script in a watched temporary folder is changed on
// disk and the next frames run the rebuilt module, without a window.
#include "scripthost.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

typedef ScriptHostTest HotReload;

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
