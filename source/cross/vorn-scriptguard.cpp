// vorn-scriptguard: the script host's guard thread, the clocks of the call in
// progress, the stop mark, the line and exception callbacks of the host's
// contexts, the spare contexts lent to the engine, and the reports.
//
// The frame thread numbers each guarded call; the guard thread, finding one
// past its limit, marks it stopped, and the line callback, on the frame
// thread, aborts whatever script code runs while the mark stands: the call's
// own, a destructor, a method the array add-on calls back. The mark stands
// until the call returns, so every piece of script code that the engine or
// an add-on starts after the stop ends at its first loop or call, however
// many there are. The guard never touches a context: a Suspend or an Abort
// from its thread surfaces in whatever native code is calling into the
// script, which may not expect it, and may land after its call has ended.
// The limit is the caller's CPU time, so a loaded machine slowing a call
// down never gets it stopped; a call that mostly waits (on the GL driver,
// say) is stopped once it has taken a few limits of wall-clock time, not
// counting time in which the whole process could not run.
#include "vorn/vorn-scriptguard.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-util.h"

#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <new>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

static const char* const SourcePath = "source/cross/vorn-scriptguard.cpp";
// How often the guard looks at a running call: a call overruns its limit by
// at most a period or two.
static const int64_t GuardPeriodNs = 50 * 1000000LL;
// A call that has taken this many limits of wall-clock time is stopped
// whatever its CPU time: a frame that long is no game on any machine, and a
// loaded one still gives a real frame far more than a fifth of a core.
static const int WallClockLimits = 5;
// The guard's own thread is late to a look by this much only when the whole
// process could not run: stopped (Ctrl-Z), held in a debugger. No call uses
// such a gap, so it counts as one period.
static const int64_t PauseGapNs = 20 * GuardPeriodNs;
// The engine's own calls nest only as deep as the objects whose destructors
// run while others are cleaned up.
enum
{
    SpareContexts = 16
};

struct vorn_ScriptGuard
{
    // The call in progress, written by the frame thread as it starts.
    std::atomic<uint64_t> running; // its number, 0 between calls
    std::atomic<uint32_t> limitMs;
    std::atomic<clockid_t> callerClock; // CPU clock of the thread in the call
    std::atomic<int64_t> startCpuNs;
    // Written by the guard thread.
    std::atomic<int64_t> startWallNs; // its first look at the call
    std::atomic<int64_t> pausedNs; // of the call's wall-clock time, what the process could not run
    std::atomic<uint64_t> stopped; // the last call the guard stopped
    std::atomic<bool> stoppedByWallClock;
    std::atomic<int64_t> usedAtMarkNs; // the call's time by the stop's clock when it was marked
    // The rest is the frame thread's.
    uint64_t calls;
    uint64_t current; // the guarded call in progress, 0 outside one
    int depth;        // spans of script code open; the outermost owns the call
    ScriptCallKind kind;
    asIScriptFunction* entry;
    uint32_t callLimitMs;
    bool cut;          // script code was aborted in the current call
    bool leftOutSaid;  // the engine was refused a context in the current call
    // The last exception reported in the current call: the array add-on
    // raises a callback's exception again in its caller, and a destructor
    // that fails fails for each object.
    asIScriptFunction* exceptionFunction;
    int exceptionLine;
    int64_t usedAtCutNs; // the call's time by the stop's clock when the stop reached the script
    char stoppedFunction[300];
    char stoppedAt[400]; // where the stop reached the script
    asIScriptContext* mainContext;
    bool mainWatched; // the host's context has the line callback
    // Lent to the engine for the script code it runs itself, each one at a
    // time; made when first needed.
    asIScriptContext* spare[SpareContexts];
    bool spareLent[SpareContexts];
    pthread_t thread;
    pthread_mutex_t lock; // guards quit
    pthread_cond_t wake;
    bool quit;
};

// A thread's CPU clock, looked up once per thread: 0 (the wall clock's id)
// is no thread's.
static thread_local clockid_t t_cpuClock = 0;

static clockid_t ownCpuClock(void)
{
    if (t_cpuClock == 0)
        pthread_getcpuclockid(pthread_self(), &t_cpuClock);
    return t_cpuClock;
}

static int64_t clockNs(clockid_t clock)
{
    timespec now;
    if (clock_gettime(clock, &now) != 0)
        return -1;
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// False once the host asks the guard to end.
static bool waitGuardPeriod(vorn_ScriptGuard* guard)
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += GuardPeriodNs;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    pthread_mutex_lock(&guard->lock);
    if (!guard->quit)
        pthread_cond_timedwait(&guard->wake, &guard->lock, &until);
    bool quit = guard->quit;
    pthread_mutex_unlock(&guard->lock);
    return !quit;
}

// A call's CPU time is counted from its start, its wall-clock time from the
// guard's first look; it is stopped only once it has used its limit, and
// stopped once, so the report gives the reason that stopped it.
static void* guardScriptCalls(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    uint64_t seen = 0;
    int64_t lastLookNs = 0, pausedNs = 0;
    while (waitGuardPeriod(guard))
    {
        uint64_t call = guard->running.load(std::memory_order_acquire);
        if (call == 0)
            continue;
        int64_t wallNs = clockNs(CLOCK_MONOTONIC);
        int64_t cpuNs = clockNs(guard->callerClock.load(std::memory_order_relaxed));
        if (call != seen)
        {
            // Its wall-clock time is counted from here, a period at most
            // after it started: the frame thread reads no wall clock.
            seen = call;
            pausedNs = 0;
            lastLookNs = wallNs;
            guard->startWallNs.store(wallNs, std::memory_order_relaxed);
        }
        int64_t startWallNs = guard->startWallNs.load(std::memory_order_relaxed);
        if (wallNs - lastLookNs > PauseGapNs)
            pausedNs += wallNs - lastLookNs - GuardPeriodNs;
        lastLookNs = wallNs;
        guard->pausedNs.store(pausedNs, std::memory_order_relaxed);
        if (cpuNs < 0 || call == guard->stopped.load(std::memory_order_relaxed))
            continue;
        int64_t limitNs = guard->limitMs.load(std::memory_order_relaxed) * 1000000LL;
        int64_t cpuUsedNs = cpuNs - guard->startCpuNs.load(std::memory_order_relaxed);
        int64_t wallUsedNs = wallNs - startWallNs - pausedNs;
        bool overCpu = cpuUsedNs >= limitNs;
        if (!overCpu && wallUsedNs < WallClockLimits * limitNs)
            continue;
        guard->stoppedByWallClock.store(!overCpu, std::memory_order_relaxed);
        guard->usedAtMarkNs.store(overCpu ? cpuUsedNs : wallUsedNs, std::memory_order_relaxed);
        guard->stopped.store(call, std::memory_order_release);
    }
    return nullptr;
}

// The time the current call has used by the clock that marked it.
static int64_t callTimeNs(const vorn_ScriptGuard* guard, bool wallClock)
{
    if (wallClock)
        return clockNs(CLOCK_MONOTONIC) - guard->startWallNs.load(std::memory_order_relaxed) -
               guard->pausedNs.load(std::memory_order_relaxed);
    return clockNs(ownCpuClock()) - guard->startCpuNs.load(std::memory_order_relaxed);
}

static void recordStopPlace(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    // Sees the reason and the time the guard stored with the mark.
    guard->stopped.load(std::memory_order_acquire);
    guard->usedAtCutNs = callTimeNs(guard, guard->stoppedByWallClock.load(std::memory_order_relaxed));
    const char* section = nullptr;
    int line = context->GetLineNumber(0, nullptr, &section);
    asIScriptFunction* function = context->GetFunction(0);
    // The engine hands every declaration out in one buffer.
    snprintf(guard->stoppedFunction, sizeof(guard->stoppedFunction), "%s",
             function != nullptr ? function->GetDeclaration(true, false, true) : "");
    snprintf(guard->stoppedAt, sizeof(guard->stoppedAt), "'%s' at %s:%d", guard->stoppedFunction,
             fileNameOf(section), line);
}

// The engine calls this at every loop and call of script code on the host's
// contexts, on the frame thread; all but a stopped call's cost one compare.
static void checkStop(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    if (guard->stopped.load(std::memory_order_relaxed) != guard->current ||
        context->GetState() != asEXECUTION_ACTIVE)
        return;
    if (!guard->cut)
        recordStopPlace(guard, context);
    guard->cut = true;
    context->Abort();
}

// Every exception the script raises and does not catch, on any of the host's
// contexts, as it is raised: the engine says nothing of those in destructors
// it runs, and no caller knows where one happened once it has unwound. One
// report for each place in a call.
static void reportException(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    if (context->WillExceptionBeCaught())
        return;
    const char* section = nullptr;
    int line = context->GetExceptionLineNumber(nullptr, &section);
    asIScriptFunction* function = context->GetExceptionFunction();
    if (guard->depth > 0 && function == guard->exceptionFunction && line == guard->exceptionLine)
        return;
    guard->exceptionFunction = function;
    guard->exceptionLine = line;
    Log_ErrorF(guard->depth > 0 && guard->kind == ScriptCallFrame
                   ? "An exception '%s' occurred when running angelscript function. Please correct the code "
                     "and try again.\n"
                   : "An exception '%s' occurred. Please correct the code and try again.\n",
               context->GetExceptionString());
    char place[400];
    snprintf(place, sizeof(place), "in '%s' at %s:%d\n",
             function != nullptr ? function->GetDeclaration(true, false, true) : "", fileNameOf(section), line);
    Log_Error(place);
}

vorn_ScriptGuard* ScriptGuard_Start(asIScriptContext* mainContext)
{
    void* memory = vorn_AllocateGeneralMemory(sizeof(vorn_ScriptGuard));
    if (memory == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the script guard");
    vorn_ScriptGuard* guard = new (memory) vorn_ScriptGuard{};
    // Outside a call the frame thread's number is 0; no call has this one.
    guard->stopped.store(UINT64_MAX);
    guard->mainContext = mainContext;
    mainContext->SetExceptionCallback(asFUNCTION(reportException), guard, asCALL_CDECL);
    pthread_mutex_init(&guard->lock, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&guard->wake, &attributes);
    pthread_condattr_destroy(&attributes);
    if (pthread_create(&guard->thread, nullptr, guardScriptCalls, guard) != 0)
        AssertFunctionPrint(SourcePath, __LINE__, "Failed starting the script guard thread\n");
    return guard;
}

void ScriptGuard_Stop(vorn_ScriptGuard* guard)
{
    pthread_mutex_lock(&guard->lock);
    guard->quit = true;
    pthread_cond_signal(&guard->wake);
    pthread_mutex_unlock(&guard->lock);
    pthread_join(guard->thread, nullptr);
    for (asIScriptContext* context : guard->spare)
        if (context != nullptr)
            context->Release();
    pthread_cond_destroy(&guard->wake);
    pthread_mutex_destroy(&guard->lock);
    vorn_FreeGeneralMemory(guard);
}

// The line callback is what a stop needs; a call without a limit runs
// without it, as fast as the engine runs.
static void watchMainContext(vorn_ScriptGuard* guard, bool watched)
{
    if (watched == guard->mainWatched)
        return;
    if (watched)
        guard->mainContext->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
    else
        guard->mainContext->ClearLineCallback();
    guard->mainWatched = watched;
}

void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptCallKind kind,
                           asIScriptFunction* entry)
{
    if (guard->depth++ > 0)
        return;
    watchMainContext(guard, limitMs != 0);
    guard->cut = false;
    guard->stoppedFunction[0] = '\0';
    guard->leftOutSaid = false;
    guard->exceptionFunction = nullptr;
    guard->exceptionLine = 0;
    guard->kind = kind;
    guard->entry = entry;
    guard->callLimitMs = limitMs;
    guard->current = limitMs != 0 ? ++guard->calls : 0;
    if (limitMs == 0)
        return;
    clockid_t cpuClock = ownCpuClock();
    guard->limitMs.store(limitMs, std::memory_order_relaxed);
    guard->callerClock.store(cpuClock, std::memory_order_relaxed);
    guard->startCpuNs.store(clockNs(cpuClock), std::memory_order_relaxed);
    guard->running.store(guard->current, std::memory_order_release);
}

// How the reports name the call: by its entry point, or, for the engine's
// own calls, by the function the stop reached.
static void nameCall(const vorn_ScriptGuard* guard, char* name, size_t size)
{
    if (guard->kind == ScriptCallGlobals)
        snprintf(name, size, "The initialization of the script's global variables");
    else if (guard->entry != nullptr)
        snprintf(name, size, "The script function '%s'", guard->entry->GetDeclaration(true, false, true));
    else if (guard->stoppedFunction[0] != '\0')
        snprintf(name, size, "The script function '%s'", guard->stoppedFunction);
    else
        snprintf(name, size, "Script code the engine ran itself (a destructor or the collector)");
}

// What to do about time that went into native functions, which the guard
// cannot cut short.
static void adviseOnLimit(const vorn_ScriptGuard* guard, char* advice, size_t size)
{
    if (guard->kind == ScriptCallFrame)
        snprintf(advice, size, "Load assets in angelscript_init, or raise the host's frameLimitMs (now %u ms).",
                 guard->callLimitMs);
    else
        snprintf(advice, size, "Raise the host's initLimitMs (now %u ms).", guard->callLimitMs);
}

// "running for 312 ms" or "1520 ms of wall-clock time".
static void describeTime(int64_t ns, bool wallClock, char* text, size_t size)
{
    snprintf(text, size, wallClock ? "%lld ms of wall-clock time" : "running for %lld ms",
             static_cast<long long>(ns / 1000000));
}

// A stop that reached the script: after how long and where. Time that went
// by between the mark and that place went into native functions.
static void reportStop(const vorn_ScriptGuard* guard)
{
    bool wallClock = guard->stoppedByWallClock.load(std::memory_order_relaxed);
    char name[400], spent[64], advice[160];
    nameCall(guard, name, sizeof(name));
    describeTime(guard->usedAtCutNs, wallClock, spent, sizeof(spent));
    int64_t nativeNs = guard->usedAtCutNs - guard->usedAtMarkNs.load(std::memory_order_relaxed);
    // By the wall clock, a loaded machine may keep the frame thread from
    // the next loop for a while without any native function to blame.
    int64_t nativeLeastNs = wallClock ? guard->callLimitMs * 1000000LL : GuardPeriodNs;
    // Longer than a line of the log's own formatting holds.
    char text[1400];
    if (nativeNs < nativeLeastNs)
        snprintf(text, sizeof(text), "%s was stopped after %s, in %s. Please correct the code and try again.\n",
                 name, spent, guard->stoppedAt);
    else
    {
        adviseOnLimit(guard, advice, sizeof(advice));
        snprintf(text, sizeof(text),
                 "%s was stopped after %s, in %s, the first place it could be stopped: at least %lld ms of that "
                 "went into native functions before it, which cannot be cut short. %s\n",
                 name, spent, guard->stoppedAt, static_cast<long long>(nativeNs / 1000000), advice);
    }
    Log_Error(text);
}

// A call past its limit that reached no loop or call to be stopped at: its
// time went into native functions.
static void reportOverrun(const vorn_ScriptGuard* guard, int64_t usedNs, bool wallClock)
{
    char name[400], spent[64], advice[160], text[1000];
    nameCall(guard, name, sizeof(name));
    describeTime(usedNs, wallClock, spent, sizeof(spent));
    adviseOnLimit(guard, advice, sizeof(advice));
    uint32_t limitMs = wallClock ? WallClockLimits * guard->callLimitMs : guard->callLimitMs;
    snprintf(text, sizeof(text),
             "%s ran to its end after %s, past its limit of %u ms%s: the time went into native functions, which "
             "cannot be cut short. %s\n",
             name, spent, limitMs, wallClock ? " of wall-clock time" : "", advice);
    Log_Error(text);
}

bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard)
{
    if (--guard->depth > 0)
        return false;
    bool marked = guard->current != 0 && guard->stopped.load(std::memory_order_acquire) == guard->current;
    bool wallClock = guard->stoppedByWallClock.load(std::memory_order_relaxed);
    int64_t usedNs = marked && !guard->cut ? callTimeNs(guard, wallClock) : 0;
    guard->running.store(0, std::memory_order_relaxed);
    guard->current = 0;
    int64_t limitNs = (wallClock ? WallClockLimits : 1) * guard->callLimitMs * 1000000LL;
    if (guard->cut)
        reportStop(guard);
    else if (marked && usedNs >= limitNs)
        reportOverrun(guard, usedNs, wallClock);
    return guard->cut;
}

// The engine asks for a context whenever it runs script code that no
// running context can take, as it does for the destructors of a discarded
// module's objects or of what a context that did not finish leaves behind.
// It never gets the host's own context, which may be the one asking; none
// is lent twice at a time. With every spare lent, it gets none and leaves
// that destructor out.
asIScriptContext* ScriptGuard_LendContext(vorn_ScriptGuard* guard, asIScriptEngine* engine, uint32_t limitMs)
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
        ScriptGuard_EnterCall(guard, limitMs, ScriptCallEngine, nullptr);
        return guard->spare[i];
    }
    if (!guard->leftOutSaid)
        Log_ErrorF("The script's objects were destroyed more than %d deep at once; the engine left the "
                   "destructors beyond that out, so their code did not run.\n",
                   SpareContexts);
    guard->leftOutSaid = true;
    return nullptr;
}

// What the call left on the context goes with it, inside its span. A call of
// the engine's own past its limit, with no stop to name it, is named by the
// function that ran on the context.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    if (!guard->cut && guard->stoppedFunction[0] == '\0' &&
        guard->stopped.load(std::memory_order_relaxed) == guard->current)
    {
        asIScriptFunction* function = context->GetFunction(0);
        snprintf(guard->stoppedFunction, sizeof(guard->stoppedFunction), "%s",
                 function != nullptr ? function->GetDeclaration(true, false, true) : "");
    }
    context->Unprepare();
    for (int i = 0; i < SpareContexts; i++)
        if (guard->spare[i] == context)
            guard->spareLent[i] = false;
    ScriptGuard_LeaveCall(guard);
}
