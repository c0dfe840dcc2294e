// The script guard's rules of time, with the clocks and the kernel fed to
// it: each row is a run of gaps between the guard's looks, each with the
// frame thread's CPU time, the guard's own wait for a core and the frame
// thread's state, gone through in a frame's script loop, in one native call,
// or in a destructor the engine runs. The guard looks when a row says, so a
// row's result is the same on any machine, idle or loaded, and takes no time.
#include "cross/vorn-scriptguard-state.h"
#include "cross/vorn-threadclock.h"
#include "scriptglobal.h"
#include "scriptreport.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "vorn/vorn-angelscript.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

using namespace AngelScript;

static const int64_t Ms = 1000000;
// The guard's period between looks, which the rows' gaps are made of.
static const int64_t PeriodMs = GuardPeriodNs / Ms;

// One gap, ended by a look unless look is false; a native call that goes
// through gaps returns after one that ends it. waitedMs is the guard's wait
// for a core, frameWaitedMs the frame thread's.
struct Gap
{
    int64_t wallMs, cpuMs, waitedMs;
    char state;
    bool look;
    bool endsCall = false;
    int64_t frameWaitedMs = 0;
};

static std::vector<Gap> times(int count, Gap gap)
{
    return std::vector<Gap>(count, gap);
}

// Pairs of gaps, each first then second.
static std::vector<Gap> alternating(int pairs, Gap first, Gap second)
{
    std::vector<Gap> gaps;
    for (int i = 0; i < pairs; i++)
        gaps.insert(gaps.end(), {first, second});
    return gaps;
}

static std::vector<Gap> then(std::vector<Gap> first, const std::vector<Gap>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The world the guard reads.
static std::atomic<int64_t> s_monoNs{0}, s_cpuNs{0}, s_runDelayNs{0}, s_frameRunDelayNs{0};
static std::atomic<char> s_state{'R'};
static std::atomic<pid_t> s_frameThread{0};
static std::atomic<int> s_foreignReads{0}; // run delays or states read of the wrong thread
static std::atomic<int> s_runDelayReads{0}, s_frameReads{0};
// The guard's wait: it looks once each time a look is asked.
static std::atomic<pthread_mutex_t*> s_lock{nullptr};
static pthread_cond_t* s_wake = nullptr;
static int s_asked = 0, s_started = 0, s_done = 0; // under s_lock

static int64_t fedMonotonicNs(void)
{
    return s_monoNs.load();
}

static int64_t fedCpuNs(clockid_t)
{
    return s_cpuNs.load();
}

// Whether an open file is the given thread's file of that name.
static bool namesFile(int file, pid_t thread, const char* name)
{
    char link[64], path[PATH_MAX] = "", own[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", file);
    ssize_t length = readlink(link, path, sizeof(path) - 1);
    path[length > 0 ? length : 0] = '\0';
    snprintf(own, sizeof(own), "/task/%d/%s", static_cast<int>(thread), name);
    std::string read = path;
    return read.size() >= strlen(own) && read.compare(read.size() - strlen(own), strlen(own), own) == 0;
}

// The guard's own thread's count, as the file it opened names it.
static int64_t fedRunDelayNs(int schedstat)
{
    s_foreignReads += !namesFile(schedstat, ThreadClock_OwnId(), "schedstat");
    s_runDelayReads++;
    return s_runDelayNs.load();
}

static char fedState(int statFile)
{
    s_foreignReads += !namesFile(statFile, s_frameThread.load(), "stat");
    return s_state.load();
}

// The frame thread's count: its CPU time, and its own wait for a core.
static bool fedSchedstat(int schedstat, int64_t* onCpuNs, int64_t* waitedNs)
{
    s_foreignReads += !namesFile(schedstat, s_frameThread.load(), "schedstat");
    s_frameReads++;
    *onCpuNs = s_cpuNs.load();
    *waitedNs = s_frameRunDelayNs.load();
    return true;
}

static bool lockstepWait(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t)
{
    pthread_mutex_lock(lock);
    s_wake = wake;
    s_lock.store(lock);
    s_done = s_started;
    pthread_cond_broadcast(wake);
    while (!*quit && s_asked == s_started)
        pthread_cond_wait(wake, lock);
    s_started += s_asked > s_started;
    bool more = !*quit;
    pthread_mutex_unlock(lock);
    return more;
}

// Lets the guard look once, and waits for its look to end.
static void look(void)
{
    pthread_mutex_t* lock = s_lock.load();
    pthread_mutex_lock(lock);
    int asked = ++s_asked;
    pthread_cond_broadcast(s_wake);
    while (s_done < asked)
        pthread_cond_wait(s_wake, lock);
    pthread_mutex_unlock(lock);
}

// The row the script goes through.
static std::vector<Gap> s_gaps;
static size_t s_next = 0;
static int s_marks = 0;

static bool more(void)
{
    return s_next < s_gaps.size();
}

static void pass(void)
{
    const Gap& gap = s_gaps[s_next++];
    s_monoNs += gap.wallMs * Ms;
    s_cpuNs += gap.cpuMs * Ms;
    s_runDelayNs += gap.waitedMs * Ms;
    s_frameRunDelayNs += gap.frameWaitedMs * Ms;
    s_state = gap.state;
    if (gap.look)
        look();
}

static void passAll(void)
{
    while (more())
    {
        bool ends = s_gaps[s_next].endsCall;
        pass();
        if (ends)
            return;
    }
}

static void mark(void)
{
    s_marks++;
}

// How the frame goes through its row: each gap in its own native call, the
// script's loop answering each look; all in one native call; in the
// script's loop of native calls, each ending with a gap that ends a call;
// or in the
// destructor of an object the frame holds as it fails, which the engine runs
// in the clean-up after the frame. At the host's end the same destructor
// runs for the two globals init made, as at a rebuild: the first goes
// through the row, the second through nothing.
enum Through
{
    InScriptLoop,
    InOneNativeCall,
    InCleanUp,
    InScriptLoopOfCalls = 4,
};

// Each way ends in a call of a script function, where a stop ends it.
static const char* const Script =
    "int finished = 0;\n"
    "int mode = 0;\n"
    "void done() { finished++; }\n"
    "void marked() { mark(); }\n"
    "class Slow { ~Slow() { passAll(); marked(); } }\n"
    "Slow@ kept;\n"
    "Slow@ next;\n"
    "void angelscript_init() { if (mode == 3) { @kept = Slow(); @next = Slow(); } }\n"
    "void angelscript_frame(float deltatime) {\n"
    "    if (mode == 0) { while (more()) pass(); }\n"
    "    if (mode == 1) passAll();\n"
    "    if (mode == 2) { Slow s; array<int> a(1); a[5] = 1; }\n"
    "    if (mode == 4) { while (more()) passAll(); }\n"
    "    done();\n"
    "}\n"
    "void angelscript_quit() {}\n";

class ScriptGuardRules : public ::testing::Test
{
  protected:
    TempFolder folder{"vorn-rules-"};
    vorn_AngelScript* host = nullptr;
    ScriptGuardReads kept = ScriptGuard_Reads;
    std::string log;

    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        // The guard's own count and the frame thread's files are the
        // kernel's, which the fed reads tell from another thread's.
        ScriptGuard_Reads = {fedMonotonicNs,      fedCpuNs,      fedRunDelayNs,    fedState,
                             fedSchedstat,        lockstepWait,  kept.ownCpuClock, kept.openSchedstat,
                             kept.openThreadFile, kept.closeFile};
        s_monoNs = 1000 * Ms;
        s_frameThread = ThreadClock_OwnId();
        s_foreignReads = 0;
        s_runDelayReads = 0;
        s_frameReads = 0;
        s_marks = 0;
    }

    void TearDown() override
    {
        stop();
        ScriptGuard_Reads = kept;
        EXPECT_EQ(s_foreignReads.load(), 0) << "the guard read another thread's run delay or state";
    }

    // A host on the script, built once its natives are in.
    void start(int mode)
    {
        std::string main = folder.path + "/main.cpp";
        ASSERT_TRUE(WriteFileText(main, "void angelscript_init() {}\n"
                                        "void angelscript_frame(float deltatime) {}\n"
                                        "void angelscript_quit() {}\n"));
        s_lock = nullptr;
        s_asked = s_started = s_done = 0;
        s_gaps.clear();
        CaptureStdout([&] { host = vorn_InitAngelScript(main.c_str(), nullptr, "rules"); });
        asIScriptEngine* engine = host->scriptEngine;
        ASSERT_GE(engine->RegisterGlobalFunction("bool more()", asFUNCTION(more), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void pass()", asFUNCTION(pass), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void passAll()", asFUNCTION(passAll), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void mark()", asFUNCTION(mark), asCALL_CDECL), 0);
        ASSERT_TRUE(WriteFileText(main, Script));
        pthread_mutex_lock(&host->reloadLock);
        host->reloadPending = true;
        pthread_mutex_unlock(&host->reloadLock);
        host->frameLimitMs = FrameLimitMs;
        while (s_lock.load() == nullptr)
            usleep(1000);
        // The rebuild, its init and a frame that goes through no gaps.
        std::string built = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
        ASSERT_EQ(finished(), 1) << built;
        global("mode") = mode;
        if (mode != 3)
            return;
        host->initLimitMs = 1000;
        CaptureStdout([&] { vorn_RunAngelScriptInit(host); });
    }

    void stop()
    {
        log += CaptureStdout([&] { vorn_DeinitAngelScript(host); });
        host = nullptr;
    }

    int& global(const char* name)
    {
        asIScriptModule* module = host->scriptEngine->GetModule("rules");
        return *static_cast<int*>(scriptGlobal(module, name));
    }

    int finished()
    {
        return global("finished");
    }

    // The row's gaps from a look at no call, so that the first look of the
    // row comes on time.
    void through(const std::vector<Gap>& gaps)
    {
        look();
        s_gaps = gaps;
        s_next = 0;
    }
};

struct Row
{
    const char* what;
    Through through;
    std::vector<Gap> gaps;
    bool stopped; // by the wall clock
    const char* unsaid = nullptr;
};

// The reports of calls the wall clock stopped, or found past its limit.
static int wallClockStops(const std::string& log)
{
    static const std::regex report("(was stopped|ran to its end) after [0-9]+ ms of wall-clock time");
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), report), std::sregex_iterator()));
}

TEST_F(ScriptGuardRules, GapsCountWholeUnlessTheFrameThreadWasKeptFromRunning)
{
    const Row rows[] = {
        {"looks on time, the frame thread asleep in native calls", InScriptLoop,
         times(32, {PeriodMs, 0, 0, 'S', true}), true},
        {"looks late by less than a timer is, the frame thread waiting on a driver", InScriptLoop,
         times(32, {PeriodMs + 4, 0, 0, 'D', true}), true},
        {"looks late by twice what the guard waited for a core", InScriptLoop,
         times(12, {3 * PeriodMs, 2, PeriodMs, 'S', true}), true},
        {"looks late by what the guard waited for a core, in one native call", InOneNativeCall,
         times(12, {3 * PeriodMs, 2, 2 * PeriodMs, 'S', true}), true},
        {"the guard waited for a core less than half the lateness", InScriptLoop,
         times(12, {3 * PeriodMs, 2, PeriodMs - 1, 'S', true}), false},
        {"the process stopped 60 ms of every 65", InScriptLoop, times(40, {65, 5, 0, 'R', true}), false},
        {"the process stopped 60 ms of every 65, in one native call", InOneNativeCall,
         times(40, {65, 5, 0, 'R', true}), false},
        {"the process stopped for six seconds", InScriptLoop,
         then(times(2, {PeriodMs, PeriodMs, 0, 'R', true}), times(1, {6000, 10, 0, 'R', true})), false},
        {"a stop after long waits for a core counts only its CPU time", InScriptLoop,
         then(times(5, {250, 5, 200, 'S', true}), times(1, {1000, 5, 0, 'R', true})), false},
        {"the frame thread held by a debugger, the guard running on", InOneNativeCall,
         then(then(times(2, {PeriodMs, 5, 0, 'R', true}), times(40, {PeriodMs, 0, 0, 't', true})),
              times(2, {PeriodMs, 5, 0, 'R', true})),
         false},
        {"the frame thread held at every other look", InOneNativeCall,
         alternating(40, {PeriodMs, 1, 0, 't', true}, {PeriodMs, 1, 0, 'R', true}), false},
        {"the frame thread stopped alone", InOneNativeCall,
         then(times(2, {PeriodMs, 5, 0, 'R', true}), times(40, {PeriodMs, 0, 0, 'T', true})), false},
        {"the process stopped at the end of a native call, before the guard's look", InOneNativeCall,
         then(times(2, {PeriodMs, 5, 0, 'R', true}), times(1, {2000, 5, 0, 'R', false})), false},
        // Script code answers every look in the windows a stop leaves it;
        // it never sleeps, so the time it neither ran nor waited for a core
        // was a stop.
        {"the frame thread held 4 ms of every 4.1, found running at each look", InScriptLoop,
         times(40, {PeriodMs, 1, 0, 'R', true}), false},
        {"the frame thread held 4 ms of every 4.1, found held at each look", InScriptLoop,
         times(40, {PeriodMs, 1, 0, 't', true}), false},
        {"the process stopped 4.5 ms of every 5, each look less than a timer late", InScriptLoop,
         times(40, {PeriodMs + 4, 5, 0, 'R', true}), false},
        {"script code on a tenth of a core", InScriptLoop, times(32, {PeriodMs, 5, 0, 'R', true, false, 45}),
         true, "went into native functions"},
        {"script code waiting for a core across looks, its wait counted as it ends", InScriptLoop,
         alternating(20, {PeriodMs, 5, 0, 'R', true, false, 0}, {PeriodMs, 5, 0, 'R', true, false, 90}),
         true},
        // Its wait for a core between a look and its answer is the script's,
        // not the native calls' it waited in: so is one across many looks.
        {"script code on a shared core, each look answered late by its wait for a core", InScriptLoopOfCalls,
         alternating(32, {5, 5, 0, 'R', true}, {PeriodMs - 5, 0, 0, 'R', false, true, PeriodMs - 5}), true,
         "went into native functions"},
        // A native call on a loaded core keeps its waits for a core: they
        // may be its own. Here it took most of the time, and is the cause.
        {"a native call on a tenth of a core across 20 looks, then script code on a shared core",
         InScriptLoopOfCalls,
         then(then(times(19, {PeriodMs, 5, 0, 'R', true, false, PeriodMs - 5}),
                   times(1, {PeriodMs, 5, 0, 'R', true, true, PeriodMs - 5})),
              alternating(16, {5, 5, 0, 'R', true}, {PeriodMs - 5, 0, 0, 'R', false, true, PeriodMs - 5})),
         true, "Please correct the code"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        start(row.through);
        through(row.gaps);
        log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
        EXPECT_EQ(wallClockStops(log), row.stopped ? 1 : 0) << log;
        EXPECT_EQ(finished(), row.stopped ? 1 : 2) << log;
        if (!row.stopped)
        {
            EXPECT_EQ(s_next, row.gaps.size());
        }
        if (row.unsaid != nullptr)
        {
            EXPECT_FALSE(Contains(log, row.unsaid)) << log;
        }
        log.clear();
        stop();
        EXPECT_EQ(log, "");
    }
    EXPECT_GT(s_runDelayReads.load(), 0);
    EXPECT_GT(s_frameReads.load(), 0);
}

// A frame of script code that ends between two looks, within a period of
// its limit after the last one: it is judged again as it ends, to the
// millisecond.
TEST_F(ScriptGuardRules, ACallEndingJustPastItsLimitBetweenLooksIsReported)
{
    const int looks = static_cast<int>(FrameLimitMs / PeriodMs) - 1;
    struct
    {
        int64_t lastMs; // after the last look, to the frame's end
        const char* report;
    } rows[] = {
        {PeriodMs + 4, "running for 304 ms, past its limit of 300 ms"},
        {PeriodMs, "running for 300 ms, past its limit of 300 ms"},
        {PeriodMs - 1, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.lastMs);
        start(InScriptLoop);
        through(then(then(times(1, {10, 10, 0, 'R', true}), times(looks, {PeriodMs, PeriodMs, 0, 'R', true})),
                     times(1, {row.lastMs, row.lastMs, 0, 'R', false})));
        log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
        if (row.report != nullptr)
        {
            EXPECT_EQ(log,
                      Error + Frame + " ran to its end after " + std::string(row.report) +
                          ", with no loop or call after its limit to stop it at. Please correct the code and "
                          "try again.\n");
        }
        else
        {
            EXPECT_EQ(log, "");
        }
        EXPECT_EQ(finished(), 2) << log;
        stop();
    }
}

// The engine's own calls: a destructor of 200 ms of CPU time, in the
// clean-up after a frame (under the frame's limit) and as the module goes
// (under the init limit), with the process stopped six seconds in it, runs
// to its end unreported; one that waits on the wall clock is reported.
TEST_F(ScriptGuardRules, DestructorsTheEngineRunsKeepTheSameAccount)
{
    const std::vector<Gap> paused =
        then(then(times(2, {PeriodMs, 20, 0, 'R', true}), times(1, {6100, 10, 0, 'R', true})),
             times(8, {PeriodMs, 20, 0, 'R', true}));
    const std::vector<Gap> pausedFirst =
        then(times(1, {6100, 10, 0, 'R', true}), times(8, {PeriodMs, 20, 0, 'R', true}));
    const std::vector<Gap> waits = times(160, {PeriodMs, 0, 0, 'S', true});
    const Row rows[] = {
        {"in the clean-up after a frame", InCleanUp, paused, false},
        {"in the clean-up after a frame, stopped before the guard's first look", InCleanUp, pausedFirst,
         false},
        {"in the clean-up after a frame, waiting on the wall clock", InCleanUp, waits, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        start(row.through);
        through(row.gaps);
        s_marks = 0;
        log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
        EXPECT_EQ(CountOf(log, "Index out of bounds"), 1) << log;
        EXPECT_EQ(wallClockStops(log), row.stopped ? 1 : 0) << log;
        if (!row.stopped)
        {
            EXPECT_EQ(s_marks, 1) << log;
        }
        stop();
    }
    for (std::vector<Gap> gaps : {paused, pausedFirst})
    {
        gaps.back().endsCall = true;
        gaps = then(gaps, times(2, {PeriodMs, 20, 0, 'R', true}));
        start(3);
        s_marks = 0;
        through(gaps);
        log.clear();
        stop();
        EXPECT_EQ(log, "");
        EXPECT_EQ(s_marks, 2) << "a destructor was cut short";
        EXPECT_EQ(s_next, gaps.size());
    }
}

// The report's words, from a call's facts and its account alone: who spent
// the time, at the boundaries between the causes, by either clock.
static const int64_t WallLimitMs = WallClockLimits * FrameLimitMs;

// An account in ms, by the CPU clock or the wall clock: its total is the
// script's, native and engine time together.
static CallAccount account(bool wallClock, int64_t scriptMs, int64_t nativeMs, int64_t longestNativeMs,
                           int64_t engineMs = 0, int destructors = 0)
{
    int64_t totalMs = scriptMs + nativeMs + engineMs;
    TimeSpent used =
        wallClock ? TimeSpent{totalMs * Ms / 10, totalMs * Ms} : TimeSpent{totalMs * Ms, totalMs * Ms};
    return {wallClock, used, totalMs, scriptMs, nativeMs, engineMs, longestNativeMs, destructors};
}

static CallAccount cpu(int64_t scriptMs, int64_t nativeMs, int64_t longestNativeMs = 0)
{
    return account(false, scriptMs, nativeMs, longestNativeMs);
}

static CallAccount wall(int64_t scriptMs, int64_t nativeMs, int64_t longestNativeMs)
{
    return account(true, scriptMs, nativeMs, longestNativeMs);
}

static CallAccount engine(int64_t scriptMs, int64_t nativeMs, int64_t engineMs)
{
    return account(false, scriptMs, nativeMs, 0, engineMs, 3);
}

struct ReportRow
{
    const char* what;
    ScriptCallKind kind;
    bool cut;
    CallAccount atCut; // when cut
    CallAccount end;
    std::string text;
    int destructorsCut = 0;
};

TEST(ScriptGuardReport, TheWordsFollowTheAccountAtEachBoundary)
{
    const std::string frame = Frame, init = Init, destruction = Destruction;
    const std::string ranPast = " ran to its end after running for ";
    const std::string stopped = " was stopped after running for ";
    const std::string at = " ms, in 'void spin()' at a/b.cpp:3";
    const std::string correct = ". Please correct the code and try again.";
    const std::string noPlace = ", with no loop or call after its limit to stop it at";
    const std::string cannot = " ms of that went into native functions, which cannot be cut short. ";
    const std::string load =
        "Load assets in angelscript_init, or raise the host's frameLimitMs (now 300 ms).";
    const std::string past = " ms, past its limit of 300 ms";
    const std::string overPeriod = std::to_string(PeriodMs + 1), wallNative = std::to_string(WallLimitMs);
    const std::string wallPast = " ran to its end after " + std::to_string(WallLimitMs + 20) +
                                 " ms of wall-clock time, past its limit of " + wallNative +
                                 " ms of wall-clock time";
    const CallAccount none = {};
    const ReportRow rows[] = {
        {"a load a little longer than the script code beside it", ScriptCallFrame, false, none,
         cpu(200, 204, 204), frame + ranPast + "404" + past + ": 204" + cannot + load},
        {"as much script code as the load", ScriptCallFrame, false, none, cpu(204, 204, 204),
         frame + ranPast + "408" + past + noPlace + ": 204 ms of that went into native functions" + correct},
        {"the longest native call half the limit", ScriptCallFrame, false, none, cpu(200, 204, 150),
         frame + ranPast + "404" + past + ": 204" + cannot + load},
        {"the longest native call just under half the limit", ScriptCallFrame, false, none,
         cpu(200, 204, 149),
         frame + ranPast + "404" + past + noPlace + ": 204 ms of that went into native functions" + correct},
        {"script code past the limit by 4 ms", ScriptCallFrame, false, none, cpu(304, 0),
         frame + ranPast + "304" + past + noPlace + correct},
        {"native time of one period beside a runaway", ScriptCallFrame, false, none, cpu(300, PeriodMs, 10),
         frame + ranPast + std::to_string(300 + PeriodMs) + past + noPlace + correct},
        {"native time just past one period beside a runaway", ScriptCallFrame, false, none,
         cpu(300, PeriodMs + 1, 10),
         frame + ranPast + std::to_string(301 + PeriodMs) + past + noPlace + ": " + overPeriod +
             " ms of that went into native functions" + correct},
        {"by the wall clock, the longest native wait half its limit", ScriptCallFrame, false, none,
         wall(20, WallLimitMs, WallLimitMs / 2), frame + wallPast + ": " + wallNative + cannot + load},
        {"by the wall clock, the longest native wait just under half its limit", ScriptCallFrame, false, none,
         wall(20, WallLimitMs, WallLimitMs / 2 - 1),
         frame + wallPast + noPlace + ": " + wallNative + " ms of that went into native functions" + correct},
        {"a runaway stopped", ScriptCallFrame, true, cpu(312, 0), cpu(312 + PeriodMs, 0),
         frame + stopped + "312" + at + correct},
        {"a runaway stopped by the wall clock", ScriptCallFrame, true, wall(1510, 0, 0), wall(1510, 0, 0),
         frame + " was stopped after 1510 ms of wall-clock time, in 'void spin()' at a/b.cpp:3" + correct},
        {"stopped after a load, at the first place it could be", ScriptCallFrame, true, cpu(10, 450, 450),
         cpu(10, 450, 450),
         frame + stopped + "460" + at + ", the first place it could be stopped: 450" + cannot + load},
        {"a stop with time after it in native functions", ScriptCallFrame, true, cpu(312, 0),
         cpu(312, 1000, 1000),
         frame + stopped + "312" + at + correct +
             " It ended after running for 1312 ms: 1000 ms after the stop went into native functions, which "
             "cannot "
             "be cut short."},
        {"a stop with just over a period after it, in script code", ScriptCallFrame, true, cpu(312, 0),
         cpu(313 + PeriodMs, 0),
         frame + stopped + "312" + at + correct + " It ended after running for " +
             std::to_string(313 + PeriodMs) + " ms."},
        {"a stop with the engine's work after it, and destructors cut short", ScriptCallEngine, true,
         engine(312, 0, 0), engine(312, 20, 400),
         destruction + stopped + "312" + at + correct +
             " It ended after running for 732 ms: 400 ms after the stop went into the engine's own work "
             "destroying "
             "the script's objects, which cannot be cut short, and the 2 destructors it ran after the stop "
             "were cut "
             "short.",
         2},
        {"the engine's work", ScriptCallEngine, false, none, engine(100, 100, 600),
         destruction + ranPast +
             "800 ms, past its limit of 500 ms: the engine spent 600 ms of that on its own work "
             "destroying the script's objects, between the 3 destructors it ran, and 100 ms went "
             "into the native functions they called, which cannot be cut short. Keep long chains "
             "of objects as arrays of indexes, or raise the host's initLimitMs (now 500 ms)."},
        {"the engine's work as long as the native time", ScriptCallEngine, false, none, engine(200, 300, 300),
         destruction + ranPast +
             "800 ms, past its limit of 500 ms: the engine spent 300 ms of that on its own work "
             "destroying the script's objects, between the 3 destructors it ran, and 300 ms went "
             "into the native functions they called, which cannot be cut short. Keep long chains "
             "of objects as arrays of indexes, or raise the host's initLimitMs (now 500 ms)."},
        {"the engine's work as long as the script code's", ScriptCallEngine, false, none,
         engine(300, PeriodMs, 300),
         destruction + ranPast + std::to_string(600 + PeriodMs) + " ms, past its limit of 500 ms" + noPlace +
             correct},
        {"a load in init", ScriptCallInit, false, none, cpu(10, 600, 600),
         init + ranPast + "610 ms, past its limit of 500 ms: 600" + cannot +
             "Raise the host's initLimitMs (now 500 ms)."},
        {"a load in the global variables' initialisers", ScriptCallGlobals, false, none, cpu(10, 600, 600),
         Globals + ranPast + "610 ms, past its limit of 500 ms: 600" + cannot +
             "Raise the host's initLimitMs (now 500 ms)."},
    };
    ScriptPlace place = {};
    snprintf(place.name, sizeof(place.name), "'void spin()'");
    snprintf(place.file, sizeof(place.file), "a/b.cpp");
    place.key.line = 3;
    for (const ReportRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        bool frameCall = row.kind == ScriptCallFrame;
        const char* declaration = frameCall                    ? "void angelscript_frame(float deltatime)"
                                  : row.kind == ScriptCallInit ? "void angelscript_init()"
                                                               : nullptr;
        CallFacts facts = {row.kind,
                           declaration,
                           frameCall ? FrameLimitMs : InitLimitMs,
                           frameCall ? ScriptLimitFrame : ScriptLimitInit,
                           row.cut,
                           &place,
                           &row.atCut,
                           row.destructorsCut};
        char text[4096];
        GuardReport_Text(&facts, &row.end, text, sizeof(text));
        EXPECT_EQ(text, row.text + "\n");
    }
}

// Nothing of a call is left to the next: after a frame the wall clock
// stopped, a short one runs to its end unreported, and one past its limit of
// CPU time is told by that clock.
TEST_F(ScriptGuardRules, EachCallStartsAfresh)
{
    start(InScriptLoop);
    through(times(32, {PeriodMs, 0, 0, 'S', true}));
    log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    EXPECT_EQ(wallClockStops(log), 1) << log;
    EXPECT_EQ(finished(), 1) << log;
    through(times(4, {PeriodMs, 5, 0, 'R', true}));
    log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(finished(), 2);
    through(times(8, {PeriodMs, 50, 0, 'R', true}));
    log = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
    EXPECT_EQ(CountOf(log, "was stopped after running for"), 1) << log;
    EXPECT_EQ(finished(), 2) << log;
    log.clear();
}
