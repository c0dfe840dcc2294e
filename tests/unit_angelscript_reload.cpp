// Hot reload end to end: a script in a watched temporary folder is changed on
// disk and the next frames run the rebuilt module, without a window.
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-dirwatch.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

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

static std::string script(int version)
{
    return "int version = " + std::to_string(version) +
           ";\n"
           "int initCount = 0;\n"
           "int frameCount = 0;\n"
           "void angelscript_init() { initCount++; }\n"
           "void angelscript_frame(float deltatime) { frameCount++; }\n"
           "void angelscript_quit() {}\n";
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
    std::string dir, markerDir, mainFile;
    vorn_AngelScript* host = nullptr;
    std::string log; // everything the frames printed

    void SetUp() override
    {
        char name[] = "/tmp/vorn-reload-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = std::string(name) + "/";
        markerDir = dir.substr(0, dir.size() - 1) + "-marker/";
        ASSERT_EQ(mkdir(markerDir.c_str(), 0700), 0);
        writeFile(markerDir + "marker", "0");
        writeFile(dir + "notes.txt", "notes");
        mainFile = dir + "main.cpp";
        writeFile(mainFile, script(1));
        std::string startLog =
            CaptureStdout([&] { host = vorn_InitAngelScript(mainFile.c_str(), dir.c_str(), "reload"); });
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->frameFunction, nullptr) << startLog;
        // The watcher is the host's; the marker folder only rides along on it.
        ASSERT_NE(dmon_watch(markerDir.c_str(), markerSeen, DMON_WATCHFLAGS_RECURSIVE, nullptr).id, 0u);
        vorn_RunAngelScriptInit(host);
    }

    void TearDown() override
    {
        vorn_DeinitAngelScript(host);
        std::string command = "rm -rf '" + dir + "' '" + markerDir + "'";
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

    // Runs frames until done() holds; false after five seconds.
    bool framesUntil(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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

TEST_F(HotReload, RenamingATemporaryOntoTheScriptIsASave)
{
    writeFile(dir + "main.tmp", script(3));
    ASSERT_EQ(rename((dir + "main.tmp").c_str(), mainFile.c_str()), 0);
    ASSERT_TRUE(framesUntil([&] { return global("version") == 3; })) << log;
    EXPECT_EQ(global("initCount"), 1);
    EXPECT_EQ(countOf(log, "Loaded AngelScipt file"), 1) << log;
}

TEST_F(HotReload, OtherExtensionsCreationDeletionAndMovesAwayTriggerNothing)
{
    writeFile(dir + "notes.txt", "changed notes");
    writeFile(dir + "new.cpp", script(7));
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
    settle();
    EXPECT_FALSE(reloadPending());
    writeFile(dir + "sub/enemy.cpp", "// changed\n");
    ASSERT_TRUE(framesUntil([&] { return countOf(log, "Dmon callback on " + dir + "sub/enemy.cpp\n") == 1; }))
        << log;
    EXPECT_EQ(countOf(log, "Loaded AngelScipt file " + mainFile + "\n"), 1) << log;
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
