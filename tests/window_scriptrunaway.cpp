// A script frame that never returns and spends its time waiting on the GL
// driver, saved into a running game in a real window beside busy loops on
// every core. Drawing big quads and finishing each round, it is blocked
// while the driver's own threads fill, so its thread's CPU time grows far
// slower than the clock: the host's wall-clock rule is what stops it. The
// game measures every frame call's CPU and wall-clock time itself and says
// when it saved what; the host's log says what it stopped and where.
#include "clocks.h"
#include "cross/vorn-scriptguard.h"
#include "scriptglobal.h"
#include "scriptreport.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"

#include <GL/gl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace AngelScript;

// FrameLimitMs is the script host tests' short limit, lower than the host's
// default, to keep the test short.
// What a loaded two-core machine may add to the five limits: the guard's
// first look at the call and its next look after the limit (one 50 ms
// period each), the round of fill the frame thread is blocked in when the
// stop comes, the abort, and before the call the watcher's wake-up, the
// swap of the last frame, the rebuild and the script's init, each on a
// thread that gets a share of a core beside the busy loops. Pinned to two
// cores beside more load, in the sanitizer build too, they mostly came to
// a quarter of a second, once to nearly a second; the margin is twice that.
// Without the rule the stop waits for the CPU limit, which this runaway
// reaches only after twice the bound with no busy loops beside it, and
// after several times it beside them.
static const int64_t StopMarginMs = 2000;
static const int64_t StopBoundMs = WallClockLimits * FrameLimitMs + StopMarginMs;
// Fixed frames the game runs before it ends itself.
static const int FixedFrames = 30;

// The game as it should be: one round of fill a frame, finished before the
// frame ends. Also the fix saved over the runaway.
static const char* const GameScript = "int frames = 0;\n"
                                      "void angelscript_init() {}\n"
                                      "void angelscript_frame(float deltatime)\n"
                                      "{\n"
                                      "    glBegin(GL_QUADS);\n"
                                      "    glColor4f(0.2, 0.4, 0.8, 0.5);\n"
                                      "    glVertex2f(-1, -1);\n"
                                      "    glVertex2f(1, -1);\n"
                                      "    glVertex2f(1, 1);\n"
                                      "    glVertex2f(-1, 1);\n"
                                      "    glEnd();\n"
                                      "    glFinish();\n"
                                      "    frames++;\n"
                                      "}\n"
                                      "void angelscript_quit() {}\n";

// The same frame with its rounds in a loop that never ends. Blended quads
// over the whole window make each round's fill large beside the few calls
// that ask for it.
static const char* const RunawayScript = "int rounds = 0;\n"
                                         "void angelscript_init() {}\n"
                                         "void angelscript_frame(float deltatime)\n"
                                         "{\n"
                                         "    glEnable(GL_BLEND);\n"
                                         "    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);\n"
                                         "    for (;;)\n"
                                         "    {\n"
                                         "        glBegin(GL_QUADS);\n"
                                         "        for (int i = 0; i < 16; i++)\n"
                                         "        {\n"
                                         "            glColor4f(0.2, 0.4, 0.8, 0.5);\n"
                                         "            glVertex2f(-1, -1);\n"
                                         "            glVertex2f(1, -1);\n"
                                         "            glVertex2f(1, 1);\n"
                                         "            glVertex2f(-1, 1);\n"
                                         "        }\n"
                                         "        glEnd();\n"
                                         "        glFinish();\n"
                                         "        rounds++;\n"
                                         "    }\n"
                                         "}\n"
                                         "void angelscript_quit() {}\n";

// Whole milliseconds, never rounded up: a call shown as five limits took
// at least that long.
static long long ms(int64_t ns)
{
    return static_cast<long long>(ns / 1000000);
}

// ---- The game, in the child

enum Stage
{
    Calm,         // the game script runs
    RunawaySaved, // until the runaway's first call is stopped
    Stuck,        // runaway calls, the fix saved during the first of them
    Fixed,
};

static std::string gamePath_;
static vorn_AngelScript* host_ = nullptr;
static Stage stage_ = Calm;
static int64_t runawaySavedNs_ = 0;
static int stoppedCalls_ = 0;
static std::thread fixSaver_;
static std::atomic<int64_t> fixSavedNs_{0};

// The current module's global of that name, or null when it has none: which
// of the two scripts runs.
static int* runawayGlobal(const char* name)
{
    asIScriptModule* module = host_->scriptEngine->GetModule("runaway", asGM_ONLY_IF_EXISTS);
    return static_cast<int*>(scriptGlobal(module, name));
}

static void save(const char* script, const char* what)
{
    if (!WriteFileText(gamePath_, script))
    {
        printf("game: could not save the %s\n", what);
        exit(3);
    }
}

// Saves the fix while the frame thread is in a runaway call, as someone
// would who sees the game stuck: a limit into the call, so that the save
// lands while it runs rather than before it starts.
static void saveFixSoon()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(FrameLimitMs));
    fixSavedNs_ = clockNs(CLOCK_MONOTONIC);
    save(GameScript, "fix");
}

static void initGame()
{
    glViewport(0, 0, vorn_GetScreenWidth(), vorn_GetScreenHeight());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::string folder = gamePath_.substr(0, gamePath_.rfind('/'));
    host_ = vorn_InitAngelScript(gamePath_.c_str(), folder.c_str(), "runaway");
    host_->frameLimitMs = FrameLimitMs;
    vorn_RunAngelScriptInit(host_);
}

// A call that returns with the runaway built was stopped: the runaway
// never returns by itself.
static void noteCall(int64_t startNs, int64_t endNs, int64_t cpuNs)
{
    if (runawayGlobal("rounds") != nullptr)
    {
        stoppedCalls_++;
        printf("game: stopped call %d: wall %lld ms, cpu %lld ms, rounds %d\n", stoppedCalls_,
               ms(endNs - startNs), ms(cpuNs), *runawayGlobal("rounds"));
        if (stage_ == RunawaySaved)
            printf("game: save to stop %lld ms\n", ms(endNs - runawaySavedNs_));
        stage_ = Stuck;
        return;
    }
    int* frames = runawayGlobal("frames");
    if (frames == nullptr)
    {
        printf("game: neither script runs\n");
        exit(4);
    }
    if (stage_ == Calm && *frames >= 5)
    {
        runawaySavedNs_ = clockNs(CLOCK_MONOTONIC);
        save(RunawayScript, "runaway");
        stage_ = RunawaySaved;
    }
    else if (stage_ == Stuck && fixSavedNs_ != 0)
    {
        printf("game: fix running %lld ms after its save, its first call %lld ms\n", ms(endNs - fixSavedNs_),
               ms(endNs - startNs));
        stage_ = Fixed;
    }
    else if (stage_ == Fixed && *frames >= FixedFrames)
    {
        printf("game: fixed frames %d\n", *frames);
        fixSaver_.join();
        vorn_DoProgramExit();
    }
}

static void frameGame()
{
    vorn_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (stage_ == Stuck && !fixSaver_.joinable())
        fixSaver_ = std::thread(saveFixSoon);
    int64_t startNs = clockNs(CLOCK_MONOTONIC), cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
    vorn_RunAngelScriptFrame(host_, vorn_GetDeltaTime());
    noteCall(startNs, clockNs(CLOCK_MONOTONIC), clockNs(CLOCK_THREAD_CPUTIME_ID) - cpuNs);
}

// ---- The test, in the parent

// Children that spin until the test ends them, or until it ends itself.
class BusyLoops
{
  public:
    ~BusyLoops()
    {
        for (pid_t pid : pids_)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // False when a fork failed.
    bool start(int count)
    {
        for (int i = 0; i < count; i++)
        {
            pid_t pid = ForkTiedToParent();
            if (pid < 0)
                return false;
            if (pid == 0)
                for (volatile unsigned n = 0;; n = n + 1)
                {
                }
            pids_.push_back(pid);
        }
        return true;
    }

  private:
    std::vector<pid_t> pids_;
};

// The cores this process may run on, which a pinned run makes fewer than
// the machine has.
static int ownCores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The script guard's thread, pinned to one core of the process's beside
// busy loops there, and run only when that core is otherwise idle; put back
// as it was when it goes.
class StarvedGuard
{
  public:
    ~StarvedGuard()
    {
        if (tid_ == 0)
            return;
        sched_param normal = {};
        sched_setscheduler(tid_, SCHED_OTHER, &normal);
        sched_setaffinity(tid_, sizeof(all_), &all_);
    }
    // False when the guard's thread or the core could not be had.
    bool start(BusyLoops* busy, int loops)
    {
        tid_ = guardThread();
        if (tid_ == 0 || sched_getaffinity(0, sizeof(all_), &all_) != 0)
            return false;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
            if (CPU_ISSET(cpu, &all_))
            {
                CPU_SET(cpu, &one);
                break;
            }
        sched_param idle = {};
        // The busy loops are forked from this thread and keep its core.
        bool pinned = sched_setaffinity(0, sizeof(one), &one) == 0 && busy->start(loops) &&
                      sched_setaffinity(tid_, sizeof(one), &one) == 0 &&
                      sched_setscheduler(tid_, SCHED_IDLE, &idle) == 0;
        sched_setaffinity(0, sizeof(all_), &all_);
        return pinned;
    }

  private:
    static pid_t guardThread()
    {
        DIR* tasks = opendir("/proc/self/task");
        pid_t found = 0;
        for (dirent* entry; tasks != nullptr && (entry = readdir(tasks)) != nullptr && found == 0;)
            if (entry->d_name[0] != '.' &&
                ReadFileText(std::string("/proc/self/task/") + entry->d_name + "/comm") == "vorn-guard\n")
                found = atoi(entry->d_name);
        if (tasks != nullptr)
            closedir(tasks);
        return found;
    }
    pid_t tid_ = 0;
    cpu_set_t all_;
};

static std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

static std::vector<std::string> linesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(text))
        if (Contains(line, part))
            lines.push_back(line);
    return lines;
}

// The numbers, from 1, of the lines of text that hold part.
static std::vector<int> lineNumbersWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines = linesOf(text);
    std::vector<int> numbers;
    for (size_t i = 0; i < lines.size(); i++)
        if (Contains(lines[i], part))
            numbers.push_back(int(i) + 1);
    return numbers;
}

// Whether a line is the host's report of a frame it stopped by the
// wall-clock rule at one of those lines of the runaway, after at least its
// five limits and within the bound. It may add that time went into native
// functions: a glFinish may hold the frame thread past the stop.
static bool isWallClockStop(const std::string& line, const std::vector<int>& atLines)
{
    const std::string text = line + "\n";
    for (int at : atLines)
    {
        Line stop =
            wallClockStopLine(Frame, FrameLimitMs, "void angelscript_frame(float deltatime)", at, "game.cpp");
        std::smatch match;
        if (std::regex_match(text, match, std::regex(stop.pattern)))
            return std::stol(match[1]) >= stop.minMs && std::stol(match[1]) <= StopBoundMs;
    }
    return false;
}

// The number printed after label, or -1 when label is not there.
static long long numberAfter(const std::string& text, const std::string& label)
{
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : atoll(text.c_str() + at + label.size());
}

TEST(ScriptRunaway, AGlBoundRunawayBesideBusyLoopsIsStoppedAndItsFixRuns)
{
    TempFolder folder("vorn-runaway-");
    ASSERT_FALSE(folder.path.empty());
    gamePath_ = folder.path + "/game.cpp";
    ASSERT_TRUE(WriteFileText(gamePath_, GameScript));
    ChildResult r;
    {
        // Two a core: the driver's fill threads and the frame thread get a
        // part of a core each, as on a loaded machine.
        BusyLoops busy;
        ASSERT_TRUE(busy.start(2 * ownCores()));
        r = RunInChild(
            []
            {
                // A runaway the host never stops, or stops only by its CPU
                // time beside the busy loops, ends here.
                alarm(120);
                setvbuf(stdout, nullptr, _IOLBF, 0);
                vorn_InitSystem("runaway test", ScreenAspect4x3, initGame, frameGame, nullptr, 0);
            });
    }
    // The game's own measurements, for whoever tunes this test.
    for (const std::string& line : linesWith(r.out, "game: "))
        printf("%s\n", line.c_str());
    ASSERT_TRUE(r.exited) << "signal " << r.signal << (r.signal == SIGALRM ? ": no stop in time" : "") << "\n"
                          << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    ASSERT_TRUE(Contains(r.out, "game: fixed frames " + std::to_string(FixedFrames) + "\n")) << r.out;

    // One line for each stopped call, at one of the runaway's loops.
    std::vector<std::string> calls = linesWith(r.out, "game: stopped call ");
    std::vector<std::string> stops = linesWith(r.out, "was stopped");
    ASSERT_GE(calls.size(), 1u) << r.out;
    EXPECT_EQ(stops.size(), calls.size()) << r.out;
    std::vector<int> loops = lineNumbersWith(RunawayScript, "for (");
    ASSERT_EQ(loops.size(), 2u);
    for (const std::string& stop : stops)
        EXPECT_TRUE(isWallClockStop(stop, loops)) << stop;

    // Each stopped call took its five limits, and too little CPU time for
    // the CPU limit to have stopped it.
    for (const std::string& call : calls)
    {
        long long wallMs = -1, cpuMs = -1;
        ASSERT_EQ(sscanf(call.c_str(), "game: stopped call %*d: wall %lld ms, cpu %lld ms", &wallMs, &cpuMs),
                  2)
            << call;
        EXPECT_GE(wallMs, WallClockLimits * FrameLimitMs) << call;
        EXPECT_LT(cpuMs, FrameLimitMs) << call << ": its CPU time, not the clock, stopped it";
    }
    // The save to the stop; the fix's save, during a stuck call, to a fixed
    // frame: within a few limits.
    long long saveToStopMs = numberAfter(r.out, "game: save to stop ");
    EXPECT_GE(saveToStopMs, WallClockLimits * FrameLimitMs);
    EXPECT_LE(saveToStopMs, StopBoundMs);
    long long fixRunningMs = numberAfter(r.out, "game: fix running ");
    EXPECT_GE(fixRunningMs, 0);
    EXPECT_LE(fixRunningMs, StopBoundMs);
}

// A runaway that waits in short native calls rather than running, beside
// two and four busy loops a core, with no window: its CPU time hardly
// grows, so the wall-clock rule stops it, within its five limits and two
// seconds of its running, and the report blames the loop, not the native
// calls.
TEST(ScriptRunaway, ARunawayThatSleepsBesideBusyLoopsIsStoppedWithinFiveLimitsAndTwoSeconds)
{
    FreezeAlarm alarm(60);
    TempFolder folder("vorn-sleeper-");
    ASSERT_FALSE(folder.path.empty());
    std::string main = folder.path + "/sleeper.cpp";
    ASSERT_TRUE(WriteFileText(main, "void angelscript_init() {}\n"
                                    "void angelscript_frame(float deltatime) {}\n"
                                    "void angelscript_quit() {}\n"));
    vorn_AngelScript* host = nullptr;
    CaptureStdout([&] { host = vorn_InitAngelScript(main.c_str(), folder.path.c_str(), "sleeper"); });
    ASSERT_GE(
        host->scriptEngine->RegisterGlobalFunction("void sleepMs(int)", asFunctionPtr(sleepMs), asCALL_CDECL),
        0);
    host->frameLimitMs = FrameLimitMs;
    ASSERT_TRUE(WriteFileText(main, "void angelscript_init() {}\n"
                                    "void angelscript_frame(float deltatime) { while (true) sleepMs(10); }\n"
                                    "void angelscript_quit() {}\n"));
    // Beside more busy loops the guard's own looks come late: the time it
    // waited for a core is still the frame's. Last, the guard's thread kept
    // from a core: beside two busy loops on its own one, run only when
    // nothing else there wants to, it looks only every few hundred
    // milliseconds.
    struct Row
    {
        int perCore;
        bool guardStarved;
    };
    for (Row row : {Row{2, false}, Row{4, false}, Row{2, true}})
    {
        SCOPED_TRACE(std::to_string(row.perCore) + " busy loops a core" +
                     (row.guardStarved ? ", on the guard's own core" : ""));
        std::string log;
        int64_t wallNs = 0;
        {
            BusyLoops busy;
            StarvedGuard starved;
            if (row.guardStarved)
                ASSERT_TRUE(starved.start(&busy, row.perCore));
            else
                ASSERT_TRUE(busy.start(row.perCore * ownCores()));
            for (int64_t end = clockNs(CLOCK_MONOTONIC) + 20000000000LL;
                 !Contains(log, "was stopped") && clockNs(CLOCK_MONOTONIC) < end;)
            {
                int64_t startNs = clockNs(CLOCK_MONOTONIC);
                log += CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
                wallNs = clockNs(CLOCK_MONOTONIC) - startNs;
                usleep(2000);
            }
        }
        std::vector<std::string> stops = linesWith(log, "was stopped");
        ASSERT_EQ(stops.size(), 1u) << log;
        EXPECT_TRUE(Contains(
            stops[0], "wall-clock time, in 'void angelscript_frame(float deltatime)' at sleeper.cpp:2"))
            << stops[0];
        EXPECT_TRUE(Contains(stops[0], "Please correct the code and try again.")) << stops[0];
        EXPECT_GE(ms(wallNs), WallClockLimits * FrameLimitMs);
        // A guard that looks seldom stops the frame at its first look
        // past the limit.
        EXPECT_LE(ms(wallNs), WallClockLimits * FrameLimitMs + (row.guardStarved ? 4000 : 2000));
    }
    vorn_DeinitAngelScript(host);
}
