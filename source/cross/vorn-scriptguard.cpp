// vorn-scriptguard: the script host's guard thread and its looks at the call
// in progress, the stop, the line and exception callbacks of the host's
// contexts, the spare contexts lent to the engine, and the reports.
//
// The frame thread numbers each guarded call and reads no clock as it starts
// one, but for the engine's own calls (below). The guard's thread looks at
// the running call once a period: it reads the
// caller's CPU clock and keeps the call's account, counted from its first
// look, in one record that both threads take under one lock. Each look asks
// the script for an answer: the first loop or call of script code after it
// (the line callback, on the frame thread) answers it, reading its own
// clocks, and judges the call by the record; a call past its limit is
// aborted there. A period, or the part of one, in which no script code
// answered went into native code; that is all the guard knows of native
// time, so a report gives its share and names no caller. The engine's own
// calls (a module's objects destroyed) are timed from their start, and their
// destructors as they are lent and taken back, on the frame thread's clocks;
// only the destructors' time stops one: the rest is the
// engine's own work, which no stop can cut short. The stop stands until the
// call returns, so every piece of script code that the engine or an add-on
// starts after it ends at its first loop or call. The guard's thread never
// touches a context: a Suspend or an Abort from it would surface in
// whatever native code is calling into the script, which may not expect it,
// and may land after its call has ended.
//
// The limit is the caller's CPU time, so a loaded machine slowing a call
// down never gets it stopped; a call that mostly waits (on the GL driver,
// say) is stopped once it has taken a few limits of wall-clock time. A gap
// between looks in which the frame thread could not run counts only the CPU
// time used in it: the kernel tells the guard so, as the frame thread's
// state (stopped, held by a debugger), or as a look that came late while
// the guard's thread was not waiting for a core (the whole process was
// stopped). A late look that the guard's wait for a core explains counts
// whole.
#include "cross/vorn-scriptguard.h"
#include "pc/pc-threadclock.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-zstr.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

static const char* const SourcePath = "source/cross/vorn-scriptguard.cpp";
// How often the guard looks at a running call: a call overruns its limit by
// at most a period or two, and the account of its time is as fine.
static const int64_t GuardPeriodNs = 50 * 1000000LL;
// A call that has taken this many limits of wall-clock time is stopped
// whatever its CPU time: a frame that long is no game on any machine, and a
// loaded one still gives a real frame far more than a fifth of a core.
static const int WallClockLimits = 5;
// A look later than this past its time is late: a timer on an idle machine
// is far more punctual than that.
static const int64_t LateNs = 5 * 1000000LL;
// The log keeps lines of 255 characters; the host's place and exception
// lines fit in them.
static const size_t LogLineChars = 255;
enum
{
    // The engine's own calls nest only as deep as the objects whose
    // destructors run while others are cleaned up.
    SpareContexts = 16,
    // Distinct places whose exceptions one call reports.
    ExceptionPlaces = 32,
    // Exceptions held at once: one for each nested native call that runs
    // script code, as deep as those go; one raised beyond them is said.
    HeldExceptions = 8,
    NameChars = 1024,
};

struct TimeSpent
{
    int64_t cpuNs;
    int64_t wallNs; // as the guard counts it: without the gaps it cannot vouch for
};

// The guard's account of the call it looks at, as of its last look.
struct GuardLook
{
    uint64_t call; // the call looked at, 0 before the first look
    int64_t cpuClockNs;
    int64_t monoNs;
    TimeSpent used;          // from the first look to this one
    TimeSpent native;        // of that, the time no script code answered
    TimeSpent nativeSpan;    // native time since the last answer
    TimeSpent longestSpan;   // the longest time between a look and its answer
    bool unansweredIsNative; // time unanswered from this look on is native, not the engine's
    bool held;               // the frame thread was stopped or held by a debugger
};

// The frame thread's answer to a look, with its clocks as it answered.
struct GuardAnswer
{
    uint64_t look;
    int64_t cpuClockNs;
    int64_t monoNs;
};

// What tells one exception's place from another's.
struct PlaceKey
{
    asIScriptContext* context;
    asIScriptFunction* function;
    int line;
};

// Where script code raised an exception or was stopped, as a report says it.
struct ScriptPlace
{
    PlaceKey key;
    char name[NameChars]; // the declaration in quotes, or what the function is
    // No longer than a line of the log: a long path loses its middle.
    char file[LogLineChars + 1];
};

// An exception raised in script code that a native function called (an
// array's opCmp, a destructor): the engine says a catch will take it, but the
// catch it finds may lie beyond that native call, which the exception never
// crosses. Only that native call, where it returns, raises it again, so the
// caller's state as it was held tells that raise from any other: the native
// function being called (none for the engine's own call of a destructor,
// which raises nothing again), the caller's depth, function and line. It is
// said once it is known that no catch received it.
struct HeldException
{
    asUINT nest;
    bool unwound; // the native call's script code did not catch it
    asIScriptFunction* native;
    asUINT callerDepth;
    asIScriptFunction* caller;
    int callerLine;
    ScriptPlace place;
    char text[NameChars];
};

// Who spent a call's time, by the clock that passed its limit first.
struct CallAccount
{
    bool wallClock;
    TimeSpent used;
    int64_t totalMs, scriptMs, nativeMs, engineMs, longestNativeMs;
    int destructorCount; // of an engine call, the destructors it had run
};

// The call in progress, as the frame thread keeps it.
struct FrameCall
{
    uint64_t calls;
    uint64_t firstLook; // the look count as the call started
    int depth;          // spans of script code open; the outermost owns the call
    ScriptCallKind kind;
    asIScriptFunction* entry;
    uint32_t limitMs;
    const char* limitField;
    uint64_t gate; // the line callback does nothing while the look count equals it
    bool over;     // past its limit, by the clock in overByWallClock
    bool overByWallClock;
    bool nearLimit; // it may pass its limit before the next look: judged again as it ends
    bool stopping;  // its own code is past the limit: the next loop or call ends
    bool cut;       // script code was aborted
    bool leftOutSaid;
    CallAccount atCut; // a stopped call's account is of its time up to the stop
    ScriptPlace stoppedAt;
    TimeSpent destructors;     // of an engine call, the time its destructors ran
    TimeSpent destructorStart; // the call's time as the outermost destructor opened
    int destructorCount;
    int destructorsCut;
    PlaceKey places[ExceptionPlaces];
    int placeCount;
    bool placesFullSaid;
    HeldException held[HeldExceptions]; // the innermost last
    int heldCount;
    bool globalPending; // a global variable's initialiser failed at globalPlace
    ScriptPlace globalPlace;
};

struct vorn_ScriptGuard
{
    pthread_mutex_t lookLock; // guards last, and answer as the frame thread writes it
    GuardLook last;
    GuardAnswer answer;          // the frame thread's alone to write, so it reads it as it likes
    std::atomic<uint64_t> looks; // the last look's number, stored under lookLock
    // Written by the frame thread, read by the guard's at each look.
    std::atomic<uint64_t> running; // the guarded call in progress, 0 outside one
    std::atomic<clockid_t> callerClock;
    std::atomic<bool> engineCall;     // the engine's own call, with its own work between destructors
    std::atomic<int> destructorsOpen; // of an engine call, nested as the engine nests them
    FrameCall frame;
    zstr folder; // the main script's folder, as its section names it
    asIScriptContext* mainContext;
    bool mainWatched; // the host's context has the line callback
    // Lent to the engine for the script code it runs itself, each one at a
    // time; made when first needed.
    asIScriptContext* spare[SpareContexts];
    bool spareLent[SpareContexts];
    pthread_t thread;
    pthread_mutex_t quitLock; // guards quit
    pthread_cond_t wake;
    bool quit;
};

// The guard's wait between looks, by the monotonic clock its condition is
// timed by.
static bool waitPeriod(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t fromNs)
{
    int64_t untilNs = fromNs + GuardPeriodNs;
    timespec until = {static_cast<time_t>(untilNs / 1000000000LL), static_cast<long>(untilNs % 1000000000LL)};
    pthread_mutex_lock(lock);
    if (!*quit)
        pthread_cond_timedwait(wake, lock, &until);
    bool more = !*quit;
    pthread_mutex_unlock(lock);
    return more;
}

ScriptGuardReads ScriptGuard_Reads = {ThreadClock_MonotonicNs, ThreadClock_Ns, ThreadClock_RunDelayNs,
                                      ThreadClock_State, waitPeriod};

// A thread's CPU clock, looked up once per thread: 0 (the wall clock's id)
// is no thread's.
static thread_local clockid_t t_cpuClock = 0;

static clockid_t ownCpuClock(void)
{
    if (t_cpuClock == 0)
        pthread_getcpuclockid(pthread_self(), &t_cpuClock);
    return t_cpuClock;
}

static int64_t clampNs(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

static void addTime(TimeSpent* to, TimeSpent time)
{
    to->cpuNs += time.cpuNs;
    to->wallNs += time.wallNs;
}

static TimeSpent longerOf(TimeSpent a, TimeSpent b)
{
    return {a.cpuNs > b.cpuNs ? a.cpuNs : b.cpuNs, a.wallNs > b.wallNs ? a.wallNs : b.wallNs};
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

static void* guardScriptCalls(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    GuardThread self = {ThreadClock_OpenOwnSchedstat(), -1};
    int64_t fromNs = ScriptGuard_Reads.monotonicNs();
    while (ScriptGuard_Reads.waitPeriod(&guard->quitLock, &guard->wake, &guard->quit, fromNs))
    {
        int64_t nowNs = ScriptGuard_Reads.monotonicNs();
        lookAtCall(guard, &self, nowNs - fromNs - GuardPeriodNs);
        fromNs = ScriptGuard_Reads.monotonicNs();
    }
    if (self.schedstat >= 0)
        close(self.schedstat);
    return nullptr;
}

// The time from a look to the given clocks. The frame thread cannot tell
// the guard's wait for a core from a stop of the process: a look overdue by
// then counts as a stop until the guard's own look counts the gap.
static TimeSpent sinceLook(const GuardLook* look, int64_t cpuNs, int64_t monoNs)
{
    int64_t cpuGapNs = cpuNs - look->cpuClockNs, gapNs = monoNs - look->monoNs;
    return {cpuGapNs, vouchedNs(gapNs, cpuGapNs, keptFromRunning(gapNs - GuardPeriodNs, 0, look->held))};
}

// The call's time at the given clocks: from its first look, or, in the
// engine's own calls, which are rare and timed as their destructors are,
// from its start.
static TimeSpent callTime(const GuardLook* look, int64_t cpuNs, int64_t monoNs)
{
    TimeSpent time = look->used;
    addTime(&time, sinceLook(look, cpuNs, monoNs));
    return time;
}

static bool pastLimit(const FrameCall* call, TimeSpent time, bool* byWallClock)
{
    int64_t limitNs = call->limitMs * 1000000LL;
    *byWallClock = time.cpuNs < limitNs;
    return time.cpuNs >= limitNs || time.wallNs >= WallClockLimits * limitNs;
}

// The destructors' time up to the call's time given, in an engine call.
static TimeSpent destructorTime(const vorn_ScriptGuard* guard, TimeSpent used)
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
    if (!call->over && pastLimit(call, used, &byWallClock))
    {
        call->over = true;
        call->overByWallClock = byWallClock;
    }
    TimeSpent soon = {used.cpuNs + GuardPeriodNs, used.wallNs + GuardPeriodNs};
    call->nearLimit = pastLimit(call, soon, &byWallClock);
    TimeSpent own = guard->engineCall.load(std::memory_order_relaxed) ? destructorTime(guard, used) : used;
    if (pastLimit(call, own, &byWallClock))
        call->stopping = true;
}

// The frame thread's answer to the last look, and the call judged by it.
// False when no look has been at this call.
static bool answerLook(vorn_ScriptGuard* guard, GuardLook* look, int64_t* cpuNs, int64_t* monoNs)
{
    pthread_mutex_lock(&guard->lookLock);
    *look = guard->last;
    uint64_t looks = guard->looks.load(std::memory_order_relaxed);
    *cpuNs = ScriptGuard_Reads.cpuNs(ownCpuClock());
    *monoNs = ScriptGuard_Reads.monotonicNs();
    guard->answer = {looks, *cpuNs, *monoNs};
    pthread_mutex_unlock(&guard->lookLock);
    uint64_t current = guard->running.load(std::memory_order_relaxed);
    if (current == 0 || look->call != current)
        return false;
    judgeCall(guard, callTime(look, *cpuNs, *monoNs));
    return true;
}

static void answer(vorn_ScriptGuard* guard)
{
    GuardLook look;
    int64_t cpuNs, monoNs;
    answerLook(guard, &look, &cpuNs, &monoNs);
}

// An engine call's time now, answering the last look if no script code has:
// its destructors are timed by the call's clock, which leaves out what the
// guard does not vouch for.
static TimeSpent engineCallTime(vorn_ScriptGuard* guard)
{
    GuardLook look;
    int64_t cpuNs, monoNs;
    if (guard->looks.load(std::memory_order_relaxed) != guard->answer.look)
        answerLook(guard, &look, &cpuNs, &monoNs);
    else
    {
        pthread_mutex_lock(&guard->lookLock);
        look = guard->last;
        cpuNs = ScriptGuard_Reads.cpuNs(ownCpuClock());
        monoNs = ScriptGuard_Reads.monotonicNs();
        pthread_mutex_unlock(&guard->lookLock);
    }
    return callTime(&look, cpuNs, monoNs);
}

// The engine's function that initialises a global variable has no name.
static bool isGlobalInitialiser(const asIScriptFunction* function)
{
    return function != nullptr && function->GetName()[0] == '\0';
}

// A section by its path from the main script's folder.
static const char* scriptPath(const vorn_ScriptGuard* guard, const char* section)
{
    if (section == nullptr)
        return "";
    size_t length = Zstr_Length(&guard->folder);
    return length > 0 && strncmp(section, Zstr_Chars(&guard->folder), length) == 0 ? section + length
                                                                                   : section;
}

// Keeps a text's start and end within size - 1 characters: a path keeps its
// file name, a line its end. The copy may be made in place.
static void keepEnds(char* to, size_t size, const char* text, size_t length)
{
    size_t max = size - 1;
    if (length <= max || max < 5)
    {
        memmove(to, text, length < max ? length : max);
        to[length < max ? length : max] = '\0';
        return;
    }
    size_t head = (max - 3) / 2, tail = max - 3 - head;
    memmove(to, text, head);
    memmove(to + head + 3, text + length - tail, tail);
    memcpy(to + head, "...", 3);
    to[max] = '\0';
}

// A name in quotes, whose end quote no length cuts off.
static void quoteName(char* to, size_t size, const char* name, size_t length)
{
    to[0] = '\'';
    keepEnds(to + 1, size - 2, name, length);
    strcat(to, "'");
}

static void setPlaceFile(const vorn_ScriptGuard* guard, ScriptPlace* place, const char* section)
{
    const char* path = scriptPath(guard, section);
    keepEnds(place->file, sizeof(place->file), path, strlen(path));
}

// The place of the script code at a level of the context's call stack, or
// the nearest script function's above it: the engine's generated functions
// (a class's factory, an array's) have no file or line of their own.
static void readPlace(const vorn_ScriptGuard* guard, asIScriptContext* context, asUINT level,
                      ScriptPlace* place)
{
    const char* section = nullptr;
    int line = 0;
    asIScriptFunction* function = nullptr;
    for (asUINT i = level; i < context->GetCallstackSize() && (line <= 0 || section == nullptr); i++)
    {
        function = context->GetFunction(i);
        line = function != nullptr ? context->GetLineNumber(i, nullptr, &section) : 0;
    }
    place->key = {context, function, line};
    if (isGlobalInitialiser(function))
    {
        snprintf(place->name, sizeof(place->name), "a global variable's initialiser");
    }
    else
    {
        const char* declaration = function != nullptr ? function->GetDeclaration(true, false, true) : "";
        quoteName(place->name, sizeof(place->name), declaration, strlen(declaration));
    }
    setPlaceFile(guard, place, section);
}

// "in 'void f()' at lib/map.cpp:12", whole within a line of the log: a long
// name, then a long path, loses its middle.
static void logPlace(const char* before, const ScriptPlace* place)
{
    char name[NameChars], file[NameChars], line[3 * NameChars];
    snprintf(name, sizeof(name), "%s", place->name);
    snprintf(file, sizeof(file), "%s", place->file);
    size_t fixed = snprintf(line, sizeof(line), "%s at :%d\n", before, place->key.line);
    keepEnds(file, LogLineChars - fixed > 40 ? LogLineChars - fixed - 40 + 1 : 1, file, strlen(file));
    keepEnds(name, LogLineChars - fixed - strlen(file) + 1, name, strlen(name));
    snprintf(line, sizeof(line), "%s%s at %s:%d\n", before, name, file, place->key.line);
    Log_Error(line);
}

static CallAccount accountFor(const vorn_ScriptGuard* guard, const GuardLook* look, bool unanswered,
                              int64_t cpuNs, int64_t monoNs);

// Who had spent the call's time as it is stopped, and where: what runs after
// the stop (a native call the stopped code's caller goes on to) is no cause
// of it. unanswered: no script code answered the last look before the stop.
static void recordStopPlace(vorn_ScriptGuard* guard, asIScriptContext* context, bool unanswered)
{
    GuardLook look;
    int64_t cpuNs, monoNs;
    bool looked = answerLook(guard, &look, &cpuNs, &monoNs);
    guard->frame.atCut = looked ? accountFor(guard, &look, unanswered, cpuNs, monoNs) : CallAccount{};
    readPlace(guard, context, 0, &guard->frame.stoppedAt);
}

static void watchMainContext(vorn_ScriptGuard* guard, bool watched);

// The line callback keeps to its one compare while nothing needs it: no
// look to answer, no stop, no exception held, and no line callback of a
// call without a limit left to clear.
static void setGate(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    bool clear = call->limitMs == 0 && guard->mainWatched;
    call->gate =
        call->cut || call->stopping || call->heldCount > 0 || clear ? UINT64_MAX : guard->answer.look;
}

static bool isNewPlace(FrameCall* call, const ScriptPlace* place)
{
    if (call->depth == 0)
        return true;
    for (int i = 0; i < call->placeCount; i++)
    {
        const PlaceKey* said = &call->places[i];
        if (said->context == place->key.context && said->function == place->key.function &&
            said->line == place->key.line)
            return false;
    }
    if (call->placeCount < ExceptionPlaces)
    {
        call->places[call->placeCount++] = place->key;
        return true;
    }
    if (!call->placesFullSaid)
        Log_ErrorF(
            "The script raised exceptions in more than %d places in one call; the rest are not reported.\n",
            ExceptionPlaces);
    call->placesFullSaid = true;
    return false;
}

// The exception's two lines; a global variable's own initialiser has its
// place said once the engine names the variable.
static void sayException(vorn_ScriptGuard* guard, const HeldException* exception, bool global)
{
    FrameCall* call = &guard->frame;
    if (!isNewPlace(call, &exception->place))
        return;
    Log_Error(exception->text);
    if (!global)
    {
        logPlace("in ", &exception->place);
        return;
    }
    call->globalPending = true;
    call->globalPlace = exception->place;
}

// Lets go of the innermost held exception, said when no catch received it.
static void dropHeld(vorn_ScriptGuard* guard, bool uncaught)
{
    FrameCall* call = &guard->frame;
    call->heldCount--;
    if (uncaught)
        sayException(guard, &call->held[call->heldCount], false);
}

// Says what is held on the context, or on any when it is null: its script
// code is over.
static void sayHeld(vorn_ScriptGuard* guard, const asIScriptContext* context)
{
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0 &&
           (context == nullptr || call->held[call->heldCount - 1].place.key.context == context))
        dropHeld(guard, true);
}

static const char ExceptionLine[] = "An exception '%s' occurred%s. Please correct the code and try again.\n";

static void readException(vorn_ScriptGuard* guard, asIScriptContext* context, HeldException* exception)
{
    exception->unwound = false;
    context->IsNested(&exception->nest);
    readPlace(guard, context, 0, &exception->place);
    const char* section = nullptr;
    int line = context->GetExceptionLineNumber(nullptr, &section);
    if (line > 0 && section != nullptr)
    {
        exception->place.key.line = line;
        setPlaceFile(guard, &exception->place, section);
    }
    const FrameCall* call = &guard->frame;
    const char* when =
        call->depth > 0 && call->kind == ScriptCallFrame ? " when running angelscript function" : "";
    const char* message = context->GetExceptionString();
    if (message == nullptr)
        message = "";
    // A long message loses its middle, so that the line keeps its end.
    size_t fixed = snprintf(nullptr, 0, ExceptionLine, "", when);
    char kept[LogLineChars + 1];
    keepEnds(kept, sizeof(kept) - fixed, message, strlen(message));
    snprintf(exception->text, sizeof(exception->text), ExceptionLine, kept, when);
}

// The native call whose script code raised the exception, from the call
// stack, which goes on past that code into its caller's state: the first
// level that is no script function is the native function being called
// (none for the engine's own call of a destructor), and the caller's own
// levels follow it.
static void readCaller(asIScriptContext* context, HeldException* exception)
{
    asUINT size = context->GetCallstackSize(), level = 0;
    for (; level < size; level++)
    {
        asIScriptFunction* function = context->GetFunction(level);
        if (function == nullptr || function->GetFuncType() == asFUNC_SYSTEM)
            break;
    }
    bool caller = level + 1 < size;
    exception->native = level < size ? context->GetFunction(level) : nullptr;
    exception->callerDepth = caller ? size - level - 1 : 0;
    exception->caller = caller ? context->GetFunction(level + 1) : nullptr;
    exception->callerLine = caller ? context->GetLineNumber(level + 1) : 0;
}

static bool isRaisedAgain(const HeldException* held, asIScriptContext* context)
{
    return held->native != nullptr && context->GetSystemFunction() == held->native &&
           context->GetCallstackSize() == held->callerDepth && context->GetFunction(0) == held->caller &&
           context->GetLineNumber(0) == held->callerLine;
}

// A raise settles what is held on its context at its level and deeper: at
// its level, script code ran on after the held one, so a catch took that
// one unless it had unwound; deeper, the held one's script code is over,
// and the one just deeper is this one when its own native call raises it
// again. Answers that one, let go of, or null.
static const HeldException* settleHeld(vorn_ScriptGuard* guard, asIScriptContext* context, asUINT nest)
{
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0)
    {
        HeldException* held = &call->held[call->heldCount - 1];
        if (held->place.key.context != context || held->nest < nest)
            return nullptr;
        if (held->nest == nest + 1 && isRaisedAgain(held, context))
        {
            call->heldCount--;
            return held;
        }
        dropHeld(guard, held->unwound || held->nest > nest);
    }
    return nullptr;
}

// Every exception the script raises on the host's contexts, as it is raised:
// the engine says nothing of those in destructors it runs, and no caller
// knows where one happened once it has unwound. One report for each place in
// a call; one the script's own catch receives is none.
static void reportException(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    FrameCall* call = &guard->frame;
    asUINT nest = 0;
    bool nested = context->IsNested(&nest);
    bool caught = context->WillExceptionBeCaught();
    // One raised again goes on as the native call's own exception, with a
    // place of its own: said where no catch takes it, held where a catch
    // beyond another native call may.
    const HeldException* again = settleHeld(guard, context, nest);
    if (again != nullptr && !caught)
        sayException(guard, again, false);
    if (!caught || nested)
    {
        HeldException exception;
        readException(guard, context, &exception);
        if (caught && call->heldCount < HeldExceptions)
        {
            readCaller(context, &exception);
            call->held[call->heldCount++] = exception;
            watchMainContext(guard, true);
        }
        else
            sayException(guard, &exception,
                         call->depth > 0 && call->kind == ScriptCallGlobals &&
                             isGlobalInitialiser(exception.place.key.function));
    }
    setGate(guard);
}

// The engine calls the line callback as the held exception's script code
// ends, in the exception's state when no catch there took it, and as script
// code runs on: at the held one's level after a catch took it, outside it
// once its native call has returned without raising it again.
static void checkHeld(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    asUINT nest = 0;
    context->IsNested(&nest);
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0)
    {
        HeldException* held = &call->held[call->heldCount - 1];
        if (held->place.key.context != context || held->nest < nest)
            return;
        if (held->nest == nest && context->GetState() == asEXECUTION_EXCEPTION)
            held->unwound = true;
        if (held->nest == nest && held->unwound)
            return;
        dropHeld(guard, held->nest > nest);
    }
}

// A look to answer, a stop or a held exception. Out of line, so that the
// compare before it needs no registers saved nor moved.
static void __attribute__((noinline))
attendTo(asIScriptContext* context, vorn_ScriptGuard* guard, uint64_t looks)
{
    FrameCall* call = &guard->frame;
    // The engine calls back as a function finishes, too: no script code
    // answers there, and the time since the look is the native call's.
    bool active = context->GetState() == asEXECUTION_ACTIVE;
    bool unanswered = looks != guard->answer.look;
    if (unanswered && active)
        answer(guard);
    if (call->heldCount > 0)
        checkHeld(guard, context);
    watchMainContext(guard, call->limitMs != 0 || call->heldCount > 0);
    if (call->stopping && active)
    {
        if (!call->cut)
            recordStopPlace(guard, context, unanswered);
        call->cut = true;
        context->Abort();
    }
    setGate(guard);
}

// The engine calls this at every loop and call of script code on the host's
// contexts, on the frame thread; it costs one compare until a look asks.
static void checkStop(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    uint64_t looks = guard->looks.load(std::memory_order_relaxed);
    if (looks != guard->frame.gate)
        attendTo(context, guard, looks);
}

vorn_ScriptGuard* ScriptGuard_Start(asIScriptContext* mainContext)
{
    void* memory = vorn_AllocateGeneralMemory(sizeof(vorn_ScriptGuard));
    if (memory == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the script guard");
    vorn_ScriptGuard* guard = new (memory) vorn_ScriptGuard{};
    guard->mainContext = mainContext;
    mainContext->SetExceptionCallback(asFUNCTION(reportException), guard, asCALL_CDECL);
    pthread_mutex_init(&guard->lookLock, nullptr);
    pthread_mutex_init(&guard->quitLock, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&guard->wake, &attributes);
    pthread_condattr_destroy(&attributes);
    if (pthread_create(&guard->thread, nullptr, guardScriptCalls, guard) != 0)
        AssertFunctionPrint(SourcePath, __LINE__, "Failed starting the script guard thread\n");
    // Known by name in a profiler's or top's list of the game's threads.
    pthread_setname_np(guard->thread, "vorn-guard");
    return guard;
}

void ScriptGuard_Stop(vorn_ScriptGuard* guard)
{
    pthread_mutex_lock(&guard->quitLock);
    guard->quit = true;
    pthread_cond_signal(&guard->wake);
    pthread_mutex_unlock(&guard->quitLock);
    pthread_join(guard->thread, nullptr);
    for (asIScriptContext* context : guard->spare)
        if (context != nullptr)
            context->Release();
    pthread_cond_destroy(&guard->wake);
    pthread_mutex_destroy(&guard->quitLock);
    pthread_mutex_destroy(&guard->lookLock);
    Zstr_Release(&guard->folder);
    vorn_FreeGeneralMemory(guard);
}

void ScriptGuard_SetScriptFolder(vorn_ScriptGuard* guard, const char* mainSection)
{
    Zstr_Release(&guard->folder);
    guard->folder = Zstr_FromBytes(mainSection, static_cast<size_t>(fileNameOf(mainSection) - mainSection));
}

void ScriptGuard_NameGlobal(vorn_ScriptGuard* guard, const char* variable, size_t length)
{
    FrameCall* call = &guard->frame;
    if (!call->globalPending)
        return;
    call->globalPending = false;
    ScriptPlace place = call->globalPlace;
    quoteName(place.name, sizeof(place.name), variable, length);
    logPlace("in the initialiser of the global variable ", &place);
}

// The line callback is what a stop needs, and what tells a held exception's
// fate: the engine calls it as script code runs on after a catch and as the
// script code of a native call ends. A call without a limit runs without
// it, as fast as the engine runs, while no exception is held. It is never
// cleared in the exception callback: a native call's exception would then
// go unseen by the engine, and run on past the catch.
static void switchLineCallback(vorn_ScriptGuard* guard, bool watched)
{
    if (watched)
        guard->mainContext->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
    else
        guard->mainContext->ClearLineCallback();
    guard->mainWatched = watched;
}

// Small enough to sit inline in each call's start.
static void watchMainContext(vorn_ScriptGuard* guard, bool watched)
{
    if (watched != guard->mainWatched)
        switchLineCallback(guard, watched);
}

// An engine call is timed from its start, as its first destructor is: the
// guard's first look at the call counts the gap from here as it counts any.
static void startEngineCall(vorn_ScriptGuard* guard, uint64_t call)
{
    int64_t cpuNs = ScriptGuard_Reads.cpuNs(ownCpuClock()), monoNs = ScriptGuard_Reads.monotonicNs();
    pthread_mutex_lock(&guard->lookLock);
    guard->last = GuardLook{call, cpuNs, monoNs, {}, {}, {}, {}, false, false};
    pthread_mutex_unlock(&guard->lookLock);
}

static void startCall(vorn_ScriptGuard* guard, uint32_t limitMs, const char* limitField, ScriptCallKind kind,
                      asIScriptFunction* entry, bool lent)
{
    watchMainContext(guard, limitMs != 0);
    FrameCall* call = &guard->frame;
    bool engineCall = kind == ScriptCallEngine && !lent;
    call->kind = kind;
    call->entry = entry;
    call->limitMs = limitMs;
    call->limitField = limitField;
    call->over = false;
    call->nearLimit = false;
    call->stopping = false;
    call->cut = false;
    call->leftOutSaid = false;
    call->destructors = {};
    call->destructorCount = 0;
    call->destructorsCut = 0;
    call->placeCount = 0;
    call->placesFullSaid = false;
    call->heldCount = 0;
    call->globalPending = false;
    call->firstLook = guard->looks.load(std::memory_order_relaxed);
    call->gate = guard->answer.look;
    guard->engineCall.store(engineCall && limitMs != 0, std::memory_order_relaxed);
    if (limitMs == 0)
        return;
    if (engineCall)
        startEngineCall(guard, call->calls + 1);
    guard->callerClock.store(ownCpuClock(), std::memory_order_relaxed);
    guard->running.store(++call->calls, std::memory_order_release);
}

static void enterSpan(vorn_ScriptGuard* guard, uint32_t limitMs, const char* limitField, ScriptCallKind kind,
                      asIScriptFunction* entry, bool lent)
{
    if (guard->frame.depth++ == 0)
        startCall(guard, limitMs, limitField, kind, entry, lent);
}

void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, const char* limitField,
                           ScriptCallKind kind, asIScriptFunction* entry)
{
    enterSpan(guard, limitMs, limitField, kind, entry, false);
}

// Appends to a report line.
static void append(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

static void append(char* text, size_t size, const char* format, ...)
{
    size_t length = strlen(text);
    va_list args;
    va_start(args, format);
    vsnprintf(text + length, size - length, format, args);
    va_end(args);
}

static int64_t ofClock(TimeSpent time, bool wallClock)
{
    return (wallClock ? time.wallNs : time.cpuNs) / 1000000;
}

// "running for 312 ms" or "1520 ms of wall-clock time".
static void appendTime(char* text, size_t size, TimeSpent time, bool wallClock)
{
    append(text, size, wallClock ? "%lld ms of wall-clock time" : "running for %lld ms",
           static_cast<long long>(ofClock(time, wallClock)));
}

// How the reports name the call.
static void appendName(const FrameCall* call, char* text, size_t size)
{
    if (call->kind == ScriptCallGlobals)
        append(text, size, "The initialization of the script's global variables");
    else if (call->kind == ScriptCallEngine || call->entry == nullptr)
        append(text, size, "The destruction of the script's objects");
    else
        append(text, size, "The script function '%s'", call->entry->GetDeclaration(true, false, true));
}

// What the last look knew, and the time since it: native, if no script code
// answered that look.
static CallAccount accountFor(const vorn_ScriptGuard* guard, const GuardLook* look, bool unanswered,
                              int64_t cpuNs, int64_t monoNs)
{
    const FrameCall* call = &guard->frame;
    CallAccount account{};
    account.wallClock = call->overByWallClock;
    bool wall = account.wallClock;
    account.used = callTime(look, cpuNs, monoNs);
    TimeSpent native = look->native, span = look->nativeSpan;
    if (look->unansweredIsNative && unanswered)
    {
        TimeSpent tail = sinceLook(look, cpuNs, monoNs);
        addTime(&native, tail);
        addTime(&span, tail);
    }
    account.totalMs = ofClock(account.used, wall);
    account.nativeMs = ofClock(native, wall);
    account.longestNativeMs = ofClock(longerOf(look->longestSpan, span), wall);
    account.destructorCount = call->destructorCount;
    if (guard->engineCall.load(std::memory_order_relaxed))
        account.engineMs =
            clampNs(account.totalMs - ofClock(destructorTime(guard, account.used), wall), 0, account.totalMs);
    account.scriptMs = clampNs(account.totalMs - account.nativeMs - account.engineMs, 0, account.totalMs);
    return account;
}

// The advice on a call's limit, after its first letter: the field the
// limit came from, and its value.
static void appendRaise(const FrameCall* call, char* text, size_t size)
{
    append(text, size, "aise the host's %s (now %u ms).", call->limitField, call->limitMs);
}

// Script code ran away; the native time beside it, when more than a look
// can miss, is said as it is.
static void appendScriptCause(const FrameCall* call, const CallAccount* account, char* text, size_t size)
{
    if (!call->cut)
        append(text, size, ", with no loop or call after its limit to stop it at");
    if (account->nativeMs * 1000000 > GuardPeriodNs)
        append(text, size, ": %lld ms of that went into native functions",
               static_cast<long long>(account->nativeMs));
    append(text, size, ". Please correct the code and try again.");
}

static void appendNativeCause(const FrameCall* call, const CallAccount* account, char* text, size_t size)
{
    append(text, size, "%s: %lld ms of that went into native functions, which cannot be cut short. %s",
           call->cut ? ", the first place it could be stopped" : "",
           static_cast<long long>(account->nativeMs),
           call->kind == ScriptCallFrame ? "Load assets in angelscript_init, or r" : "R");
    appendRaise(call, text, size);
}

static void appendEngineCause(const FrameCall* call, const CallAccount* account, char* text, size_t size)
{
    append(
        text, size,
        ": the engine spent %lld ms of that on its own work destroying the script's objects, between the %d "
        "destructors it ran",
        static_cast<long long>(account->engineMs), account->destructorCount);
    if (account->nativeMs * 1000000 > GuardPeriodNs)
        append(text, size, ", and %lld ms went into the native functions they called",
               static_cast<long long>(account->nativeMs));
    append(text, size, ", which cannot be cut short. Keep long chains of objects as arrays of indexes, or r");
    appendRaise(call, text, size);
}

// Native time is the cause when most of it went into calls of half a limit
// or more (a load, say); many shorter ones are a loop that ran away.
static bool longNativeCall(const FrameCall* call, const CallAccount* account)
{
    int64_t limitMs = static_cast<int64_t>(call->limitMs) * (account->wallClock ? WallClockLimits : 1);
    return account->nativeMs > account->scriptMs && 2 * account->longestNativeMs >= limitMs;
}

// Who spent the time: script code that ran away, native functions, or the
// engine's own work.
static void appendCause(const FrameCall* call, const CallAccount* account, char* text, size_t size)
{
    if (account->engineMs >= account->nativeMs && account->engineMs > account->scriptMs)
        appendEngineCause(call, account, text, size);
    else if (longNativeCall(call, account))
        appendNativeCause(call, account, text, size);
    else
        appendScriptCause(call, account, text, size);
}

// A stop ends script code, not what its callers go on to: the time after it,
// when more than a look, and what took it.
static void appendAfterStop(const FrameCall* call, const CallAccount* account, char* text, size_t size)
{
    const CallAccount* atCut = &call->atCut;
    if (account->totalMs - atCut->totalMs < GuardPeriodNs / 1000000)
        return;
    append(text, size, " It ended after ");
    appendTime(text, size, account->used, account->wallClock);
    int64_t nativeMs = account->nativeMs - atCut->nativeMs, engineMs = account->engineMs - atCut->engineMs;
    if (nativeMs * 1000000 > GuardPeriodNs || engineMs * 1000000 > GuardPeriodNs)
        append(text, size, ": %lld ms after the stop went into %s, which cannot be cut short",
               static_cast<long long>(engineMs > nativeMs ? engineMs : nativeMs),
               engineMs > nativeMs ? "the engine's own work destroying the script's objects"
                                   : "native functions");
    if (call->destructorsCut > 0)
        append(text, size, ", and the %d destructors it ran after the stop were cut short",
               call->destructorsCut);
    append(text, size, ".");
}

// A call that was stopped or ran past its limit: for how long, where it was
// stopped, and who spent the time up to the stop or the end.
static void reportCall(const FrameCall* call, const CallAccount* account)
{
    bool wall = account->wallClock;
    char text[4 * NameChars] = "";
    appendName(call, text, sizeof(text));
    if (call->cut)
    {
        append(text, sizeof(text), " was stopped after ");
        appendTime(text, sizeof(text), call->atCut.used, wall);
        append(text, sizeof(text), ", in %s at %s:%d", call->stoppedAt.name, call->stoppedAt.file,
               call->stoppedAt.key.line);
        appendCause(call, &call->atCut, text, sizeof(text));
        appendAfterStop(call, account, text, sizeof(text));
    }
    else
    {
        append(text, sizeof(text), " ran to its end after ");
        appendTime(text, sizeof(text), account->used, wall);
        append(text, sizeof(text), ", past its limit of %lld ms%s",
               static_cast<long long>(call->limitMs) * (wall ? WallClockLimits : 1),
               wall ? " of wall-clock time" : "");
        appendCause(call, account, text, sizeof(text));
    }
    append(text, sizeof(text), "\n");
    Log_Error(text);
}

// The end of a call that a look reached or that left something to say.
static bool __attribute__((noinline)) endCall(vorn_ScriptGuard* guard, uint64_t looks)
{
    FrameCall* call = &guard->frame;
    sayHeld(guard, nullptr);
    if (call->globalPending)
        logPlace("in ", &call->globalPlace);
    call->globalPending = false;
    GuardLook look;
    int64_t cpuNs = 0, monoNs = 0;
    bool unanswered = looks != guard->answer.look;
    // A call no look reached is shorter than a period, and one whose last
    // look was answered was judged then: no clock is read, unless for the
    // report or because that answer found it within a period of its limit.
    bool looked = looks != call->firstLook && (unanswered || call->over || call->cut || call->nearLimit) &&
                  answerLook(guard, &look, &cpuNs, &monoNs);
    guard->running.store(0, std::memory_order_relaxed);
    if (looked && (call->over || call->cut))
    {
        CallAccount account = accountFor(guard, &look, unanswered, cpuNs, monoNs);
        reportCall(call, &account);
    }
    return call->cut;
}

bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    if (--call->depth > 0)
        return false;
    uint64_t looks = guard->looks.load(std::memory_order_relaxed);
    if (call->heldCount > 0 || call->globalPending || looks != call->firstLook)
        return endCall(guard, looks);
    // Shorter than a period, with nothing to say: most calls end here.
    guard->running.store(0, std::memory_order_relaxed);
    return call->cut;
}

// Opens a destructor, timed in the engine's own call: what went before it
// since the last look was the engine's work.
static void openDestructor(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    call->destructorCount++;
    call->destructorsCut += call->cut;
    if (!guard->engineCall.load(std::memory_order_relaxed))
        return;
    int open = guard->destructorsOpen.load(std::memory_order_relaxed);
    if (open == 0)
        call->destructorStart = engineCallTime(guard);
    guard->destructorsOpen.store(open + 1, std::memory_order_relaxed);
}

// Closes it: what went since the last look was its own native code. The
// destructors' time alone stops one.
static void closeDestructor(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    int open = guard->destructorsOpen.load(std::memory_order_relaxed);
    if (open == 1)
    {
        TimeSpent now = engineCallTime(guard);
        addTime(&call->destructors,
                {now.cpuNs - call->destructorStart.cpuNs, now.wallNs - call->destructorStart.wallNs});
        bool byWallClock = false;
        if (pastLimit(call, call->destructors, &byWallClock))
            call->stopping = true;
    }
    if (open > 0)
        guard->destructorsOpen.store(open - 1, std::memory_order_relaxed);
}

// The engine asks for a context whenever it runs script code that no
// running context can take, as it does for the destructors of a discarded
// module's objects or of what a context that did not finish leaves behind.
// It never gets the host's own context, which may be the one asking; none
// is lent twice at a time. With every spare lent, it gets none and leaves
// that destructor out.
asIScriptContext* ScriptGuard_LendContext(vorn_ScriptGuard* guard, asIScriptEngine* engine, uint32_t limitMs,
                                          const char* limitField)
{
    for (int i = 0; i < SpareContexts; i++)
    {
        if (guard->spareLent[i])
            continue;
        if (guard->spare[i] == nullptr)
        {
            guard->spare[i] = engine->CreateContext();
            guard->spare[i]->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
            guard->spare[i]->SetExceptionCallback(asFUNCTION(reportException), guard, asCALL_CDECL);
        }
        guard->spareLent[i] = true;
        enterSpan(guard, limitMs, limitField, ScriptCallEngine, nullptr, true);
        openDestructor(guard);
        return guard->spare[i];
    }
    if (!guard->frame.leftOutSaid)
        Log_ErrorF("The script's objects were destroyed more than %d deep at once; the engine left the "
                   "destructors beyond that out, so their code did not run.\n",
                   SpareContexts);
    guard->frame.leftOutSaid = true;
    return nullptr;
}

// What the call left on the context goes with it, inside its span.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    sayHeld(guard, context);
    context->Unprepare();
    for (int i = 0; i < SpareContexts; i++)
        if (guard->spare[i] == context)
            guard->spareLent[i] = false;
    closeDestructor(guard);
    ScriptGuard_LeaveCall(guard);
}
