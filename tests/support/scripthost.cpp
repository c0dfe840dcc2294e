// Script host tests: the host in its watched folder, frame by frame.
#include "scripthost.h"
#include "clocks.h"
#include "cross/vorn-dirwatch.h"
#include "scriptglobal.h"
#include "testsupport.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Guards markers_ and markerSignal_, which the watcher's callback and the test thread both use.
static std::mutex markerLock_;
static std::condition_variable markerSignal_;
static int markers_ = 0;

// Only modify events count, so overwriting the existing marker in settle is what raises markers_.
static void markerSeen(dmon_watch_id, dmon_action_t action, const char*, const char*, const char*, void*)
{
    if (action != DMON_ACTION_MODIFY)
        return;
    std::lock_guard<std::mutex> guard(markerLock_);
    markers_++;
    // Wakes settle's wait, whose predicate then sees the raised count.
    markerSignal_.notify_all();
}

void writeFile(const std::string& path, const std::string& text, bool makeFolder)
{
    // Only the last folder level is made and mkdir's result is ignored, so an existing folder is
    // fine but a missing parent makes the write below fail.
    if (makeFolder)
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    // ASSERT_TRUE in a void helper returns from writeFile only; the calling test carries on after
    // the recorded failure.
    ASSERT_TRUE(WriteFileText(path, text)) << path;
}

// The counters let saveRunsAgain check that a rebuilt module ran its init once and its frame once.
const char* const EntryPoints = "int initCount = 0;\n"
                                "int frameCount = 0;\n"
                                "void angelscript_init() { initCount++; }\n"
                                "void angelscript_frame(float deltatime) { frameCount++; }\n"
                                "void angelscript_quit() {}\n";

std::string script(int version)
{
    // script(3) begins "int version = 3;" followed by the entry points.
    return "int version = " + std::to_string(version) + ";\n" + EntryPoints;
}

std::string withFrame(const std::string& globals, const std::string& frameBody)
{
    // The body is closed on a line of its own, so a body ending in a // comment does not hide the
    // closing brace.
    return globals +
           "void angelscript_init() {}\n"
           "void angelscript_frame(float deltatime) {\n" +
           frameBody +
           "\n}\n"
           "void angelscript_quit() {}\n";
}

std::string withInit(const std::string& globals, const std::string& initBody)
{
    return globals + "void angelscript_init() {\n" + initBody +
           "\n}\n"
           "void angelscript_frame(float deltatime) {}\n"
           "void angelscript_quit() {}\n";
}

std::string folderChain(size_t length)
{
    // One folder per 221 characters, rounded up; the d count spreads what is left evenly over the
    // folders still to come, and the 3 covers 'p', a one-digit index and the slash. Length 300
    // gives 2 folders of 147 d's, 150 characters each; length 0 gives "".
    size_t folders = (length + 220) / 221;
    std::string chain;
    for (size_t i = 0; i < folders; i++)
        chain +=
            "p" + std::to_string(i) + std::string((length - chain.size()) / (folders - i) - 3, 'd') + "/";
    return chain;
}

void ScriptHostTest::SetUp()
{
    // TearDown changes back to this folder, so a directory change made during a test does not
    // carry over to the next.
    ASSERT_NE(getcwd(startFolder, sizeof(startFolder)), nullptr);
    // An empty path means that temporary folder could not be made.
    ASSERT_FALSE(watchedFolder.path.empty());
    ASSERT_FALSE(markerFolder.path.empty());
    ASSERT_FALSE(stageFolder.path.empty());
    dir = watchedFolder.path + "/";
    markerDir = markerFolder.path + "/";
    stageDir = stageFolder.path + "/";
    // The marker exists before the watch starts, so settle's later writes are modifies the
    // callback counts.
    writeFile(markerDir + "marker", "0");
    writeFile(dir + "notes.txt", "notes");
    mainFile = dir + "main.cpp";
    writeFile(mainFile, script(1));
    startHost(mainFile, dir);
}

void ScriptHostTest::startHost(const std::string& main, const std::string& watched)
{
    // Releases any host started before, so a test can restart the host under other spellings of
    // the paths.
    vorn_DeinitAngelScript(host);
    std::string startLog =
        CaptureStdout([&] { host = vorn_InitAngelScript(main.c_str(), watched.c_str(), "reload"); });
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->frameFunction, nullptr) << startLog;
    // The watcher is the host's; the marker folder only rides along on it.
    ASSERT_NE(dmon_watch(markerDir.c_str(), markerSeen, DMON_WATCHFLAGS_RECURSIVE, nullptr).id, 0u);
    // Init runs once here, so initCount is 1 before a test's first frame.
    vorn_RunAngelScriptInit(host);
}

void ScriptHostTest::TearDown()
{
    vorn_DeinitAngelScript(host);
    // Cleared so nothing afterwards reaches the released host.
    host = nullptr;
    ASSERT_EQ(chdir(startFolder), 0);
}

int ScriptHostTest::global(const char* name)
{
    void* address = scriptGlobal(host->scriptEngine->GetModule("reload"), name);
    // A global that really holds -1 reads the same as a missing one.
    return address != nullptr ? *static_cast<int*>(address) : -1;
}

void ScriptHostTest::frame()
{
    // CPU time is this thread's only, so work done on other threads during the frame is not
    // counted.
    double start = threadCpuMs(), wallStart = wallClockMs();
    // Appended, so log gathers the output of every frame since the last clear.
    log += CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    lastFrameCpuMs = threadCpuMs() - start;
    lastFrameWallMs = wallClockMs() - wallStart;
}

bool ScriptHostTest::framesUntil(const std::function<bool()>& done, int seconds)
{
    // done() is checked after each frame; a bound of zero seconds or less runs no frame and
    // returns false.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        frame();
        if (done())
            return true;
        // The 2 ms pause bounds the loop at about 500 frames per second.
        usleep(2000);
    }
    return false;
}

void ScriptHostTest::settle()
{
    int before;
    {
        std::lock_guard<std::mutex> guard(markerLock_);
        // The count is taken before the write, so the event this write causes cannot already be
        // included in before.
        before = markers_;
    }
    writeFile(markerDir + "marker", "1");
    std::unique_lock<std::mutex> guard(markerLock_);
    // The predicate form also covers an event that arrived before the wait began, and spurious
    // wakeups; it fails after 5 seconds.
    EXPECT_TRUE(markerSignal_.wait_for(guard, std::chrono::seconds(5), [&] { return markers_ > before; }));
}

int ScriptHostTest::shell(const std::string& command)
{
    // The folder is single-quoted for the shell; system's raw status comes back, not the command's
    // exit code.
    return system(("cd '" + dir + "' && " + command).c_str());
}

std::string ScriptHostTest::saveRunsAgain(int version)
{
    writeFile(mainFile, script(version));
    // The rebuild is awaited by polling the version global, up to 120 seconds.
    EXPECT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
    // lastFrameCpuMs is still that of the frame in which the new version first showed.
    rebuildCpuMs = lastFrameCpuMs;
    EXPECT_EQ(global("initCount"), 1);
    // The new module's globals start at 0, so a frame count of 1 means the rebuilding frame also
    // ran the new frame function.
    EXPECT_EQ(global("frameCount"), 1);
    std::string rebuildLog = log;
    log.clear();
    frame();
    EXPECT_EQ(global("frameCount"), 2);
    // An empty log after one more frame shows the rebuilt script runs without a report.
    EXPECT_EQ(log, "");
    return rebuildLog;
}

void ScriptHostTest::registerBurnCpuMs()
{
    // AngelScript returns a negative code when registration fails.
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void burnCpuMs(double)", AngelScript::asFunctionPtr(burnCpuMs), AngelScript::asCALL_CDECL),
              0);
}

bool ScriptHostTest::reloadPending()
{
    // Read under the host's reloadLock, the lock that guards it, since the host's other threads
    // may be setting it.
    pthread_mutex_lock(&host->reloadLock);
    bool pending = host->reloadPending;
    pthread_mutex_unlock(&host->reloadLock);
    return pending;
}
