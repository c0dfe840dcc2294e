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
// explain) counts only the CPU time used in it.
#include "cross/vorn-scriptguard-state.h"
#include "cross/vorn-threadclock.h"

#include <pthread.h>
#include <time.h>

// The guard's wait between looks, by the monotonic clock its condition is
// timed by.
static bool waitPeriod(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t fromNs)
{
    return ThreadClock_WaitUntil(lock, wake, quit, fromNs + GuardPeriodNs);
}

ScriptGuardReads ScriptGuard_Reads = {ThreadClock_MonotonicNs,
                                      ThreadClock_Ns,
                                      ThreadClock_RunDelayNs,
                                      ThreadClock_State,
                                      waitPeriod,
                                      ThreadClock_OwnCpuClock,
                                      ThreadClock_OpenOwnSchedstat,
                                      ThreadClock_CloseSchedstat};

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
// call runs: the first look at a call has no baseline.
struct GuardThread
{
    int schedstat;
    int64_t runDelayNs; // at the last look, -1 when it read none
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

// The period since the last look, charged once: the part before the
// script's answer, or all of it when none came, went into native code, or
// into the engine's own work when no destructor of its call was running.
static void countPeriod(vorn_ScriptGuard* guard, GuardLook* look, int64_t cpuNs, int64_t monoNs,
                        bool answered, bool kept)
{
    TimeSpent period = {cpuNs - look->cpuClockNs,
                        vouchedNs(monoNs - look->monoNs, cpuNs - look->cpuClockNs, kept)};
    addTime(&look->used, period);
    const GuardAnswer* answer = &guard->answer;
    TimeSpent unanswered = period;
    if (answered)
        unanswered = {clampNs(answer->cpuClockNs - look->cpuClockNs, 0, period.cpuNs),
                      clampNs(answer->monoNs - look->monoNs, 0, period.wallNs)};
    if (look->unansweredIsNative)
    {
        addTime(&look->native, unanswered);
        addTime(&look->nativeSpan, unanswered);
    }
    if (answered || !look->unansweredIsNative)
    {
        look->longestSpan = longerOf(look->longestSpan, look->nativeSpan);
        look->nativeSpan = {};
    }
}

// The frame thread's state is asked only of a look that came late or found
// the last one unanswered: a thread held where it answers loses a look's
// time at most.
static void lookAtCall(vorn_ScriptGuard* guard, GuardThread* self, int64_t latenessNs)
{
    if (guard->running.load(std::memory_order_acquire) == 0)
    {
        self->runDelayNs = -1;
        return;
    }
    int64_t waitedNs = waitedSinceLastLook(self);
    pthread_mutex_lock(&guard->lookLock);
    uint64_t call = guard->running.load(std::memory_order_acquire);
    int64_t cpuNs =
        call != 0 ? ScriptGuard_Reads.cpuNs(guard->callerClock.load(std::memory_order_relaxed)) : -1;
    if (cpuNs >= 0)
    {
        int64_t monoNs = ScriptGuard_Reads.monotonicNs();
        GuardLook* look = &guard->last;
        bool answered = guard->answer.look == guard->looks.load(std::memory_order_relaxed);
        bool held = false;
        if (look->call != call)
            *look = GuardLook{call, 0, 0, {}, {}, {}, {}, false, false};
        else
        {
            if (latenessNs > LateNs || !answered)
                held = ThreadClock_IsHeld(ScriptGuard_Reads.state(
                    ThreadClock_ThreadOf(guard->callerClock.load(std::memory_order_relaxed))));
            countPeriod(guard, look, cpuNs, monoNs, answered,
                        keptFromRunning(latenessNs, waitedNs, held || look->held));
        }
        look->cpuClockNs = cpuNs;
        look->monoNs = monoNs;
        look->held = held;
        look->unansweredIsNative = !guard->engineCall.load(std::memory_order_relaxed) ||
                                   guard->destructorsOpen.load(std::memory_order_relaxed) > 0;
        guard->looks.store(guard->looks.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    pthread_mutex_unlock(&guard->lookLock);
}

void* GuardTime_LookEachPeriod(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    GuardThread self = {ScriptGuard_Reads.openSchedstat(), -1};
    int64_t fromNs = ScriptGuard_Reads.monotonicNs();
    while (ScriptGuard_Reads.waitPeriod(&guard->quitLock, &guard->wake, &guard->quit, fromNs))
    {
        int64_t nowNs = ScriptGuard_Reads.monotonicNs();
        lookAtCall(guard, &self, nowNs - fromNs - GuardPeriodNs);
        fromNs = ScriptGuard_Reads.monotonicNs();
    }
    ScriptGuard_Reads.closeSchedstat(self.schedstat);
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
    if (guard->destructorsOpen.load(std::memory_order_relaxed) > 0)
        addTime(&time,
                {used.cpuNs - call->destructorStart.cpuNs, used.wallNs - call->destructorStart.wallNs});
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
    TimeSpent own = guard->engineCall.load(std::memory_order_relaxed) ? GuardTime_DestructorTime(guard, used) : used;
    if (GuardTime_PastLimit(call, own, &byWallClock))
        call->stopping = true;
}

// The frame thread's answer to the last look, and the call judged by it.
// False when no look has been at this call.
bool GuardTime_AnswerLook(vorn_ScriptGuard* guard, GuardLook* look, int64_t* cpuNs, int64_t* monoNs)
{
    pthread_mutex_lock(&guard->lookLock);
    *look = guard->last;
    uint64_t looks = guard->looks.load(std::memory_order_relaxed);
    *cpuNs = ScriptGuard_Reads.cpuNs(GuardTime_OwnCpuClock());
    *monoNs = ScriptGuard_Reads.monotonicNs();
    guard->answer = {looks, *cpuNs, *monoNs};
    pthread_mutex_unlock(&guard->lookLock);
    uint64_t current = guard->running.load(std::memory_order_relaxed);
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
    GuardLook look;
    int64_t cpuNs, monoNs;
    if (guard->looks.load(std::memory_order_relaxed) != guard->answer.look)
        GuardTime_AnswerLook(guard, &look, &cpuNs, &monoNs);
    else
    {
        pthread_mutex_lock(&guard->lookLock);
        look = guard->last;
        cpuNs = ScriptGuard_Reads.cpuNs(GuardTime_OwnCpuClock());
        monoNs = ScriptGuard_Reads.monotonicNs();
        pthread_mutex_unlock(&guard->lookLock);
    }
    return GuardTime_CallTime(&look, cpuNs, monoNs);
}

// An engine call is timed from its start, as its first destructor is: the
// guard's first look at the call counts the gap from here as it counts any.
void GuardTime_StartEngineCall(vorn_ScriptGuard* guard, uint64_t call)
{
    int64_t cpuNs = ScriptGuard_Reads.cpuNs(GuardTime_OwnCpuClock()), monoNs = ScriptGuard_Reads.monotonicNs();
    pthread_mutex_lock(&guard->lookLock);
    guard->last = GuardLook{call, cpuNs, monoNs, {}, {}, {}, {}, false, false};
    pthread_mutex_unlock(&guard->lookLock);
}
