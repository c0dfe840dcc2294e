// vorn-scriptguard-time: the guard's thread and the account of a call's
// time. Once a period the thread reads the caller's CPU clock and keeps the
// call's account, counted from its first look, in one record that both
// threads take under one lock; the frame thread's answer to a look (its
// first loop or call of script code after it) judges the call by that
// record. A period, or the part of one, that no script code answered went
// into native code. The limit is the caller's CPU time; a call that mostly
// waits is stopped after a few limits of wall-clock time. A gap in which
// the frame thread could not run (stopped, held by a debugger, or the whole
// process stopped: a late look the guard's own wait for a core does not
// explain) counts only the CPU time used in it; of a gap its script code
// answered, the time it neither ran nor waited for a core is no part of the
// call's, unless it is asleep in a native call; the time it waited for a
// core before an answer is no native time.
#include "cross/vorn-scriptguard-state.h"
#include "cross/vorn-threadclock.h"

#include <pthread.h>
#include <time.h>

ScriptGuardReads ScriptGuard_Reads = {
    ThreadClock_MonotonicNs,    ThreadClock_Ns,        ThreadClock_RunDelayNs,  ThreadClock_ReadState,
    ThreadClock_ReadSchedstat,  ThreadClock_WaitUntil, ThreadClock_OwnCpuClock, ThreadClock_OpenOwnSchedstat,
    ThreadClock_OpenThreadFile, ThreadClock_CloseFile};

// A thread's CPU clock, looked up once per thread: 0 (the wall clock's id)
// is no thread's.
static thread_local clockid_t t_cpuClock = 0;

clockid_t GuardTime_OwnCpuClock(void)
{
    if (t_cpuClock == 0)
        t_cpuClock = ScriptGuard_Reads.ownCpuClock();
    return t_cpuClock;
}

int64_t ScriptGuard_OwnCpuNs(void)
{
    return ScriptGuard_Reads.cpuNs(GuardTime_OwnCpuClock());
}

// Whether the frame thread was kept from running in a gap that ended
// latenessNs past its look's time: it was held at either end, or the look
// came late and the guard's own wait for a core (waitedNs, -1: unknown)
// explains less than half of that, so the whole process was stopped, however
// briefly. With no count of the guard's waits, only a look a period late is
// taken for a stop.
static bool keptFromRunning(int64_t latenessNs, int64_t waitedNs, bool held)
{
    if (held)
        return true;
    if (latenessNs <= LateNs)
        return false;
    return waitedNs < 0 ? latenessNs > GuardPeriodNs : 2 * waitedNs < latenessNs;
}

// Of a gap between two readings, the wall-clock time a call is charged: one
// the frame thread was kept from running in counts only its CPU time.
static int64_t vouchedNs(int64_t gapNs, int64_t cpuGapNs, bool kept)
{
    return kept && cpuGapNs < gapNs ? cpuGapNs : gapNs;
}

// The guard's thread between its looks. The run delay is read only while a
// call runs: the first look at a call has no baseline. The frame thread's
// files are opened as a call's thread is first looked at, and kept open
// while calls run on that thread.
struct GuardThread
{
    int schedstat;
    int64_t runDelayNs; // at the last look, -1 when it read none
    pid_t frameThread;
    int frameStat, frameSchedstat;
    int64_t frameRunNs;  // the frame thread's time on a core and waiting for one at the last look, -1: unread
    int64_t frameWaitNs; // its time waiting for a core at the last look, -1: unread
    int64_t stopOwedNs;  // wall-clock time last taken for a stop
};

// The time the guard's thread waited for a core since its last look, -1
// when unknown.
static int64_t waitedSinceLastLook(GuardThread* self)
{
    int64_t delayNs = ScriptGuard_Reads.runDelayNs(self->schedstat);
    int64_t waitedNs = delayNs >= 0 && self->runDelayNs >= 0 ? delayNs - self->runDelayNs : -1;
    self->runDelayNs = delayNs;
    return waitedNs;
}

static void followThread(GuardThread* self, pid_t thread)
{
    if (thread == self->frameThread)
        return;
    ScriptGuard_Reads.closeFile(self->frameStat);
    ScriptGuard_Reads.closeFile(self->frameSchedstat);
    self->frameThread = thread;
    self->frameStat = ScriptGuard_Reads.openThreadFile(thread, "stat");
    self->frameSchedstat = ScriptGuard_Reads.openThreadFile(thread, "schedstat");
    self->frameRunNs = -1;
    self->frameWaitNs = -1;
}

// The frame thread's time on a core and waiting for one since the last
// look, -1 when unknown; and its time waiting for a core since the last
// look, when that one was read too (0 when unknown). Read only while script
// code answers the looks: one read a look, and none in a long native call,
// whose own waits for a core the guard cannot tell from the script's.
static int64_t frameRunSinceLastLook(GuardThread* self, bool read, int64_t* waitedSinceNs)
{
    int64_t onCpuNs = 0, waitedNs = 0;
    int64_t runNs = read && ScriptGuard_Reads.schedstat(self->frameSchedstat, &onCpuNs, &waitedNs)
                        ? onCpuNs + waitedNs
                        : -1;
    int64_t sinceNs = runNs >= 0 && self->frameRunNs >= 0 ? runNs - self->frameRunNs : -1;
    *waitedSinceNs = runNs >= 0 && self->frameWaitNs >= 0 ? waitedNs - self->frameWaitNs : 0;
    self->frameRunNs = runNs;
    self->frameWaitNs = runNs >= 0 ? waitedNs : -1;
    // A thread that is gone reads as nothing, and its id may come back as
    // another's: its files are opened again at the next look.
    if (read && runNs < 0)
        self->frameThread = 0;
    return sinceNs;
}

// Of a gap that script code answered, the wall-clock time the frame thread
// can be charged: script code never sleeps, so the time it neither ran nor
// waited for a core in it was a stop, however the stops fell, unless it is
// asleep in a native call now. The kernel adds a wait for a core to the
// count as it ends, so a wait that one gap took for a stop is given back in
// the next.
static int64_t answeredGapNs(GuardThread* self, int64_t gapNs, int64_t runNs, char state)
{
    int64_t owedNs = self->stopOwedNs;
    self->stopOwedNs = 0;
    if (runNs < 0 || state == 'S' || state == 'D')
        return gapNs;
    if (gapNs - runNs > LateNs)
    {
        self->stopOwedNs = gapNs - runNs;
        return runNs;
    }
    return clampNs(runNs, gapNs, gapNs + owedNs);
}

// The period since the last look, charged once: the part before the
// script's answer, or all of it when none came, went into native code, or
// into the engine's own work when no destructor of its call was running.
// Of the native time since the last look, when it was answered, what the
// frame thread spent waiting for a core (waitedNs) is the script's, given
// back at this answer: a loop on a loaded core answers only once it has
// one, and that wait is no native function's work. A native call that
// spans looks keeps its waits: they may be its own.
static void countPeriod(const GuardShared* shared, GuardLook* look, int64_t cpuNs, bool answered,
                        int64_t wallNs, int64_t waitedNs)
{
    TimeSpent period = {cpuNs - look->cpuClockNs, wallNs};
    addTime(&look->used, period);
    const GuardAnswer* answer = &shared->answer;
    TimeSpent unanswered = period;
    if (answered)
        unanswered = {clampNs(answer->cpuClockNs - look->cpuClockNs, 0, period.cpuNs),
                      clampNs(answer->monoNs - look->monoNs, 0, period.wallNs)};
    if (look->unansweredIsNative)
    {
        addTime(&look->native, unanswered);
        addTime(&look->nativeSpan, unanswered);
        if (answered)
        {
            int64_t scriptNs = clampNs(waitedNs, 0, look->nativeSpan.wallNs);
            look->native.wallNs -= scriptNs;
            look->nativeSpan.wallNs -= scriptNs;
        }
    }
    if (answered || !look->unansweredIsNative)
    {
        look->longestSpan = longerOf(look->longestSpan, look->nativeSpan);
        look->nativeSpan = {};
    }
}

static GuardLook firstLook(GuardAnswer at)
{
    return GuardLook{at.look, at.cpuClockNs, at.monoNs, {}, {}, {}, {}, false, false};
}

// The gap since the last look, with the clocks at this one: the frame
// thread's state is asked of a look that came late, that found the last one
// unanswered, or whose gap the frame thread spent neither running nor
// waiting for a core.
static void countGap(GuardShared* shared, GuardThread* self, int64_t latenessNs, int64_t waitedNs,
                     int64_t cpuNs, int64_t monoNs, bool first)
{
    GuardLook* look = &shared->last;
    bool answered = shared->answer.look == shared->looks.load(std::memory_order_relaxed);
    int64_t gapNs = monoNs - look->monoNs, cpuGapNs = cpuNs - look->cpuClockNs;
    int64_t frameWaitedNs = 0;
    int64_t runNs = frameRunSinceLastLook(self, answered || first, &frameWaitedNs);
    char state = 0;
    if (!first && (latenessNs > LateNs || !answered || (runNs >= 0 && gapNs - runNs > LateNs)))
    {
        state = ScriptGuard_Reads.state(self->frameStat);
        if (state == 0)
            self->frameThread = 0;
    }
    bool held = ThreadClock_IsHeld(state);
    int64_t wallNs = answered ? answeredGapNs(self, gapNs, runNs, state) : gapNs;
    bool kept = keptFromRunning(latenessNs, waitedNs, held || look->held);
    countPeriod(shared, look, cpuNs, answered, vouchedNs(wallNs, cpuGapNs, kept), frameWaitedNs);
    look->held = held;
}

static void lookAtCall(vorn_ScriptGuard* guard, GuardThread* self, int64_t latenessNs)
{
    GuardShared* shared = &guard->shared;
    if (shared->running.load(std::memory_order_acquire) == 0)
    {
        self->runDelayNs = -1;
        return;
    }
    int64_t waitedNs = waitedSinceLastLook(self);
    pthread_mutex_lock(&shared->lock);
    uint64_t call = shared->running.load(std::memory_order_acquire);
    clockid_t clock = shared->callerClock.load(std::memory_order_relaxed);
    int64_t cpuNs = call != 0 ? ScriptGuard_Reads.cpuNs(clock) : -1;
    if (cpuNs >= 0)
    {
        int64_t monoNs = ScriptGuard_Reads.monotonicNs();
        followThread(self, ThreadClock_ThreadOf(clock));
        GuardLook* look = &shared->last;
        // An engine call is counted from its start, any other from this look.
        bool first = look->call != call && shared->start.look != call;
        if (look->call != call)
            *look = firstLook(first ? GuardAnswer{call, cpuNs, monoNs} : shared->start);
        if (first)
            self->stopOwedNs = 0;
        countGap(shared, self, latenessNs, waitedNs, cpuNs, monoNs, first);
        look->cpuClockNs = cpuNs;
        look->monoNs = monoNs;
        look->unansweredIsNative = !shared->engineCall.load(std::memory_order_relaxed) ||
                                   shared->destructorsOpen.load(std::memory_order_relaxed) > 0;
        shared->looks.store(shared->looks.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    pthread_mutex_unlock(&shared->lock);
}

void* GuardTime_LookEachPeriod(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    GuardThread self = {ScriptGuard_Reads.openSchedstat(), -1, 0, -1, -1, -1, -1, 0};
    int64_t fromNs = ScriptGuard_Reads.monotonicNs();
    while (ScriptGuard_Reads.waitUntil(&guard->quitLock, &guard->wake, &guard->quit, fromNs + GuardPeriodNs))
    {
        int64_t nowNs = ScriptGuard_Reads.monotonicNs();
        lookAtCall(guard, &self, nowNs - fromNs - GuardPeriodNs);
        fromNs = ScriptGuard_Reads.monotonicNs();
    }
    ScriptGuard_Reads.closeFile(self.schedstat);
    ScriptGuard_Reads.closeFile(self.frameStat);
    ScriptGuard_Reads.closeFile(self.frameSchedstat);
    return nullptr;
}

// The time from a look to the given clocks. The frame thread cannot tell
// the guard's wait for a core from a stop of the process: a look overdue by
// then counts as a stop until the guard's own look counts the gap.
TimeSpent GuardTime_SinceLook(const GuardLook* look, int64_t cpuNs, int64_t monoNs)
{
    int64_t cpuGapNs = cpuNs - look->cpuClockNs, gapNs = monoNs - look->monoNs;
    return {cpuGapNs, vouchedNs(gapNs, cpuGapNs, keptFromRunning(gapNs - GuardPeriodNs, 0, look->held))};
}

// The call's time at the given clocks: from its first look, or, in the
// engine's own calls, which are rare and timed as their destructors are,
// from its start.
TimeSpent GuardTime_CallTime(const GuardLook* look, int64_t cpuNs, int64_t monoNs)
{
    TimeSpent time = look->used;
    addTime(&time, GuardTime_SinceLook(look, cpuNs, monoNs));
    return time;
}

// A limit by the clock it is judged by.
int64_t GuardTime_LimitMs(uint32_t limitMs, bool wallClock)
{
    return static_cast<int64_t>(limitMs) * (wallClock ? WallClockLimits : 1);
}

bool GuardTime_PastLimit(const FrameCall* call, TimeSpent time, bool* byWallClock)
{
    bool pastCpu = time.cpuNs >= GuardTime_LimitMs(call->limitMs, false) * 1000000;
    *byWallClock = !pastCpu;
    return pastCpu || time.wallNs >= GuardTime_LimitMs(call->limitMs, true) * 1000000;
}

// The destructors' time up to the call's time given, in an engine call.
TimeSpent GuardTime_DestructorTime(const vorn_ScriptGuard* guard, TimeSpent used)
{
    const FrameCall* call = &guard->frame;
    TimeSpent time = call->destructors;
    if (guard->shared.destructorsOpen.load(std::memory_order_relaxed) > 0)
        addTime(&time, timeBetween(call->destructorStart, used));
    return time;
}

// A call is past its limit once it has used it; it is stopped once its own
// code has: in an engine call, its destructors.
static void judgeCall(vorn_ScriptGuard* guard, TimeSpent used)
{
    FrameCall* call = &guard->frame;
    bool byWallClock = false;
    if (!call->over && GuardTime_PastLimit(call, used, &byWallClock))
    {
        call->over = true;
        call->overByWallClock = byWallClock;
    }
    TimeSpent soon = {used.cpuNs + GuardPeriodNs, used.wallNs + GuardPeriodNs};
    call->nearLimit = GuardTime_PastLimit(call, soon, &byWallClock);
    bool engineCall = guard->shared.engineCall.load(std::memory_order_relaxed);
    TimeSpent own = engineCall ? GuardTime_DestructorTime(guard, used) : used;
    if (GuardTime_PastLimit(call, own, &byWallClock))
        call->stopping = true;
}

// Takes the lock and reads the frame thread's clocks, so that no look falls
// between them and what is read or written with them.
static void lockAndReadClocks(GuardShared* shared, int64_t* cpuNs, int64_t* monoNs)
{
    pthread_mutex_lock(&shared->lock);
    *cpuNs = ScriptGuard_Reads.cpuNs(GuardTime_OwnCpuClock());
    *monoNs = ScriptGuard_Reads.monotonicNs();
}

// The last look at the running call, under the lock; before the guard's
// first look at an engine call, one at its start.
static GuardLook lastLook(const GuardShared* shared)
{
    uint64_t call = shared->running.load(std::memory_order_relaxed);
    return shared->last.call != call && shared->start.look == call ? firstLook(shared->start) : shared->last;
}

// The frame thread's answer to the last look, and the call judged by it.
// False when no look has been at this call.
bool GuardTime_AnswerLook(vorn_ScriptGuard* guard, GuardLook* look, int64_t* cpuNs, int64_t* monoNs)
{
    GuardShared* shared = &guard->shared;
    lockAndReadClocks(shared, cpuNs, monoNs);
    *look = lastLook(shared);
    shared->answer = {shared->looks.load(std::memory_order_relaxed), *cpuNs, *monoNs};
    pthread_mutex_unlock(&shared->lock);
    uint64_t current = shared->running.load(std::memory_order_relaxed);
    if (current == 0 || look->call != current)
        return false;
    judgeCall(guard, GuardTime_CallTime(look, *cpuNs, *monoNs));
    return true;
}

void GuardTime_Answer(vorn_ScriptGuard* guard)
{
    GuardLook look;
    int64_t cpuNs, monoNs;
    GuardTime_AnswerLook(guard, &look, &cpuNs, &monoNs);
}

// An engine call's time now, answering the last look if no script code has:
// its destructors are timed by the call's clock, which leaves out what the
// guard does not vouch for.
TimeSpent GuardTime_EngineCallTime(vorn_ScriptGuard* guard)
{
    GuardShared* shared = &guard->shared;
    GuardLook look;
    int64_t cpuNs, monoNs;
    if (shared->looks.load(std::memory_order_relaxed) != shared->answer.look)
        GuardTime_AnswerLook(guard, &look, &cpuNs, &monoNs);
    else
    {
        lockAndReadClocks(shared, &cpuNs, &monoNs);
        look = lastLook(shared);
        pthread_mutex_unlock(&shared->lock);
    }
    return GuardTime_CallTime(&look, cpuNs, monoNs);
}

// An engine call is timed from its start, as its first destructor is: the
// guard's first look at the call counts the gap from here as it counts any.
// Called before the call runs, so that its first look finds the start.
void GuardTime_StartEngineCall(vorn_ScriptGuard* guard, uint64_t call)
{
    GuardShared* shared = &guard->shared;
    int64_t cpuNs, monoNs;
    lockAndReadClocks(shared, &cpuNs, &monoNs);
    shared->start = {call, cpuNs, monoNs};
    pthread_mutex_unlock(&shared->lock);
}
