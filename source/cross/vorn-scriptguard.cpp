// vorn-scriptguard: the script host's guard thread, the clocks of the call in
// progress, the stop mark, the line and exception callbacks of the host's
// contexts, the spare contexts lent to the engine, the account of who spent a
// call's time, and the reports.
//
// The frame thread numbers each guarded call and reads no clock for it. The
// guard thread looks at the running call once a period: it reads the caller's
// CPU clock, counts the call's time from its first look, and, finding it past
// its limit, marks it stopped. Each look also asks the script for an answer:
// the first loop or call of script code after it (the line callback, on the
// frame thread) answers, and aborts the code while a stop mark stands. Time
// from a look that no callback answered to the answer went into native code,
// charged to the script function that called it; in the engine's own calls
// (a module's objects destroyed), the periods in which no destructor ran are
// the engine's own work. The mark stands until the call returns, so every
// piece of script code that the engine or an add-on starts after the stop
// ends at its first loop or call. The guard never touches a context: a
// Suspend or an Abort from its thread surfaces in whatever native code is
// calling into the script, which may not expect it, and may land after its
// call has ended.
//
// The limit is the caller's CPU time, so a loaded machine slowing a call
// down never gets it stopped; a call that mostly waits (on the GL driver,
// say) is stopped once it has taken a few limits of wall-clock time, of
// which a gap between looks that the guard cannot vouch for (the process
// stopped or held in a debugger) counts only the CPU time used in it.
#include "cross/vorn-scriptguard.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-util.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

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
// A gap between two looks longer than this is more than the guard's own
// lateness: the process could not run (stopped, held in a debugger, the
// machine asleep). The guard cannot vouch for such a gap, so a call is
// charged only the CPU time it used in it.
static const int64_t VouchedGapNs = 2 * GuardPeriodNs;
// Less time than this between a look and its answer is the script's own.
static const int64_t AnsweredAtOnceNs = 1000000;
enum
{
    // The engine's own calls nest only as deep as the objects whose
    // destructors run while others are cleaned up.
    SpareContexts = 16,
    // Distinct places whose exceptions one call reports.
    ExceptionPlaces = 32,
    // Script functions whose native calls one call tells apart.
    NativeCallers = 8,
};

struct TimeSpent
{
    int64_t cpuNs;
    int64_t wallNs; // as the guard counts it: without the gaps it cannot vouch for
};

// Named as it is first charged: a module's functions may be gone by the
// time the call ends.
struct NativeCaller
{
    asIScriptFunction* function;
    TimeSpent spent;
    char name[400];
};

struct ExceptionPlace
{
    asIScriptFunction* function;
    int line;
};

// An exception raised in script code that a native function called (an
// array's opCmp, a destructor): the engine says a catch will take it, but the
// catch it finds may lie beyond that native call, which the exception never
// crosses. It is said once the native call has returned without raising it
// again where the script's catch would take it.
struct HeldException
{
    asIScriptContext* context;
    asUINT nest;
    bool unwound; // the native call's script code did not catch it
    ExceptionPlace place;
    char what[200]; // the engine's text of it
    char text[400];
    char where[700];
};

// The guard thread's own account of the call it looks at.
struct GuardView
{
    uint64_t call;
    uint64_t look;
    int64_t startCpuNs;
    int64_t lastCpuNs;
    int64_t lastMonoNs;
    int64_t wallNs;        // the call's wall-clock time so far
    TimeSpent engine;      // periods in which the engine worked on its own
    bool engineAtLastLook; // no destructor ran at the last look of an engine call
};

struct vorn_ScriptGuard
{
    // Written by the frame thread as a call starts and as it runs.
    std::atomic<uint64_t> running; // the call's number, 0 between calls
    std::atomic<uint32_t> limitMs;
    std::atomic<clockid_t> callerClock; // CPU clock of the thread in the call
    std::atomic<bool> engineCall;       // a call of the engine's own, not lent
    std::atomic<int> lentOpen;          // lent contexts running script code
    std::atomic<uint64_t> answered;     // the last look the script answered
    // Written by the guard thread at each look, before the look's number.
    std::atomic<uint64_t> looks;
    std::atomic<uint64_t> lookCall;        // the call the last look was at
    std::atomic<int64_t> startCpuNs;       // the caller's CPU clock at the first look
    std::atomic<int64_t> lookCpuNs;        // the caller's CPU clock at the last look
    std::atomic<int64_t> lookMonoNs;       // the monotonic clock at the last look
    std::atomic<int64_t> lookWallNs;       // the call's wall-clock time at the last look
    std::atomic<int64_t> unansweredCpuNs;  // the call's time at the first look
    std::atomic<int64_t> unansweredWallNs; // not answered since the last answer
    std::atomic<int64_t> engineCpuNs;
    std::atomic<int64_t> engineWallNs;
    std::atomic<uint64_t> over; // the last call past its limit
    std::atomic<bool> overByWallClock;
    std::atomic<uint64_t> stopped; // the last call the guard stopped
    // The rest is the frame thread's.
    uint64_t calls;
    uint64_t current; // the guarded call in progress, 0 outside one
    int depth;        // spans of script code open; the outermost owns the call
    int lent;
    ScriptCallKind kind;
    asIScriptFunction* entry;
    uint32_t callLimitMs;
    uint64_t answeredLook;
    uint64_t gate;    // the line callback does nothing while looks equals it
    bool cut;         // script code was aborted in the current call
    bool leftOutSaid; // the engine was refused a context in the current call
    TimeSpent atCut;
    char stoppedAt[700]; // where the stop reached the script
    NativeCaller natives[NativeCallers];
    int nativeCallers;
    TimeSpent nativeElsewhere; // of callers beyond the table
    TimeSpent engineAnswered;  // native time before script code the engine started
    TimeSpent longestNative;   // of the native calls, the longest one
    int destructors;
    int destructorsCut;
    ExceptionPlace places[ExceptionPlaces];
    int placeCount;
    bool placesFullSaid;
    bool holding;
    HeldException held;
    HeldException lastNested; // the last one said of those raised under a native call
    char globalWhere[700];    // a failed global initialiser's place, until its variable is named
    char folder[1024];        // the main script's folder, as its section names it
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

static int64_t minNs(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

// Of a gap between two readings, the wall-clock time a call is charged.
static int64_t vouchedNs(int64_t gapNs, int64_t cpuGapNs)
{
    return gapNs <= VouchedGapNs ? gapNs : minNs(gapNs, cpuGapNs);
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

// The call's time is counted from the guard's first look at it, a period at
// most after it started.
static void countLook(vorn_ScriptGuard* guard, GuardView* view, uint64_t call, int64_t cpuNs, int64_t monoNs)
{
    if (call != view->call)
    {
        *view = GuardView{};
        view->call = call;
        view->startCpuNs = cpuNs;
        guard->startCpuNs.store(cpuNs, std::memory_order_relaxed);
    }
    else
    {
        int64_t cpuGapNs = cpuNs - view->lastCpuNs;
        int64_t wallNs = vouchedNs(monoNs - view->lastMonoNs, cpuGapNs);
        view->wallNs += wallNs;
        if (view->engineAtLastLook)
        {
            view->engine.cpuNs += cpuGapNs;
            view->engine.wallNs += wallNs;
        }
    }
    view->lastCpuNs = cpuNs;
    view->lastMonoNs = monoNs;
    view->engineAtLastLook = guard->engineCall.load(std::memory_order_relaxed) &&
                             guard->lentOpen.load(std::memory_order_relaxed) == 0;
}

// A call is past its limit once it has used it; it is stopped once its own
// code has, the engine's work aside, which no stop can cut short. Both once,
// so the report gives the clock that passed first.
static void judgeCall(vorn_ScriptGuard* guard, const GuardView* view)
{
    int64_t limitNs = guard->limitMs.load(std::memory_order_relaxed) * 1000000LL;
    int64_t cpuNs = view->lastCpuNs - view->startCpuNs;
    bool overCpu = cpuNs >= limitNs;
    bool overWall = view->wallNs >= WallClockLimits * limitNs;
    if ((overCpu || overWall) && guard->over.load(std::memory_order_relaxed) != view->call)
    {
        guard->overByWallClock.store(!overCpu, std::memory_order_relaxed);
        guard->over.store(view->call, std::memory_order_release);
    }
    bool ownOver = cpuNs - view->engine.cpuNs >= limitNs ||
                   view->wallNs - view->engine.wallNs >= WallClockLimits * limitNs;
    if (ownOver)
        guard->stopped.store(view->call, std::memory_order_release);
}

// What the frame thread reads of a look comes before its number.
static void publishLook(vorn_ScriptGuard* guard, GuardView* view, int64_t monoNs)
{
    int64_t cpuNs = view->lastCpuNs - view->startCpuNs;
    // The previous look was answered, or was at another call: time from
    // here on is native only until the next answer.
    bool answered = view->look == 0 || guard->answered.load(std::memory_order_acquire) == view->look;
    if (answered)
    {
        guard->unansweredCpuNs.store(cpuNs, std::memory_order_relaxed);
        guard->unansweredWallNs.store(view->wallNs, std::memory_order_relaxed);
    }
    guard->lookCall.store(view->call, std::memory_order_relaxed);
    guard->lookCpuNs.store(view->lastCpuNs, std::memory_order_relaxed);
    guard->lookMonoNs.store(monoNs, std::memory_order_relaxed);
    guard->lookWallNs.store(view->wallNs, std::memory_order_relaxed);
    guard->engineCpuNs.store(view->engine.cpuNs, std::memory_order_relaxed);
    guard->engineWallNs.store(view->engine.wallNs, std::memory_order_relaxed);
    view->look = guard->looks.load(std::memory_order_relaxed) + 1;
    guard->looks.store(view->look, std::memory_order_release);
}

static void* guardScriptCalls(void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    GuardView view{};
    while (waitGuardPeriod(guard))
    {
        uint64_t call = guard->running.load(std::memory_order_acquire);
        if (call == 0)
            continue;
        int64_t monoNs = clockNs(CLOCK_MONOTONIC);
        int64_t cpuNs = clockNs(guard->callerClock.load(std::memory_order_relaxed));
        if (cpuNs < 0)
            continue;
        countLook(guard, &view, call, cpuNs, monoNs);
        judgeCall(guard, &view);
        publishLook(guard, &view, monoNs);
    }
    return nullptr;
}

// The current call's time so far, on the frame thread, after a look at it.
static TimeSpent callTime(const vorn_ScriptGuard* guard)
{
    int64_t cpuNs = clockNs(ownCpuClock());
    int64_t sinceLookNs = clockNs(CLOCK_MONOTONIC) - guard->lookMonoNs.load(std::memory_order_relaxed);
    int64_t cpuSinceLookNs = cpuNs - guard->lookCpuNs.load(std::memory_order_relaxed);
    return {cpuNs - guard->startCpuNs.load(std::memory_order_relaxed),
            guard->lookWallNs.load(std::memory_order_relaxed) + vouchedNs(sinceLookNs, cpuSinceLookNs)};
}

static void addTime(TimeSpent* to, TimeSpent time)
{
    to->cpuNs += time.cpuNs;
    to->wallNs += time.wallNs;
}

// The engine's function that initialises a global variable has no name.
static bool isGlobalInitialiser(const asIScriptFunction* function)
{
    return function != nullptr && function->GetName()[0] == '\0';
}

static void describe(const asIScriptFunction* function, char* text, size_t size)
{
    if (isGlobalInitialiser(function))
        snprintf(text, size, "a global variable's initialiser");
    else
        snprintf(text, size, "'%s'", function != nullptr ? function->GetDeclaration(true, false, true) : "");
}

// Native time charged to the script function that called it; null: the
// engine's own work, which the guard itself counts in the engine's calls.
static void chargeNativeTime(vorn_ScriptGuard* guard, asIScriptFunction* caller, TimeSpent time)
{
    if (time.cpuNs > guard->longestNative.cpuNs)
        guard->longestNative.cpuNs = time.cpuNs;
    if (time.wallNs > guard->longestNative.wallNs)
        guard->longestNative.wallNs = time.wallNs;
    if (caller == nullptr)
    {
        if (guard->kind != ScriptCallEngine)
            addTime(&guard->engineAnswered, time);
        return;
    }
    for (int i = 0; i < guard->nativeCallers; i++)
        if (guard->natives[i].function == caller)
        {
            addTime(&guard->natives[i].spent, time);
            return;
        }
    if (guard->nativeCallers == NativeCallers)
    {
        addTime(&guard->nativeElsewhere, time);
        return;
    }
    NativeCaller* added = &guard->natives[guard->nativeCallers++];
    added->function = caller;
    added->spent = time;
    describe(caller, added->name, sizeof(added->name));
}

// Once per look: the time since the first look that no script code answered
// went into native code, called from caller.
static void answerLook(vorn_ScriptGuard* guard, asIScriptFunction* caller)
{
    uint64_t look = guard->looks.load(std::memory_order_acquire);
    if (look == guard->answeredLook)
        return;
    guard->answeredLook = look;
    if (guard->current != 0 && guard->lookCall.load(std::memory_order_relaxed) == guard->current)
    {
        TimeSpent now = callTime(guard);
        TimeSpent native = {now.cpuNs - guard->unansweredCpuNs.load(std::memory_order_relaxed),
                            now.wallNs - guard->unansweredWallNs.load(std::memory_order_relaxed)};
        // Script code answers within microseconds of a look.
        if (native.cpuNs >= AnsweredAtOnceNs || native.wallNs >= AnsweredAtOnceNs)
            chargeNativeTime(guard, caller, native);
    }
    guard->answered.store(look, std::memory_order_release);
}

// Loops show in a function's code as the points where the engine calls the
// line callback; looked up once per function.
static bool hasLoop(asIScriptFunction* function)
{
    static const asPWORD LoopInfo = 0x766f726e; // this module's user data on functions
    static char noLoop;
    void* known = function->GetUserData(LoopInfo);
    if (known != nullptr)
        return known != &noLoop;
    asUINT length = 0;
    asDWORD* code = function->GetByteCode(&length);
    bool loop = false;
    for (asUINT i = 0; code != nullptr && i < length && !loop;)
    {
        asBYTE op = *reinterpret_cast<asBYTE*>(&code[i]);
        loop = op == asBC_SUSPEND;
        i += asBCTypeSize[asBCInfo[op].type];
    }
    function->SetUserData(loop ? static_cast<void*>(function) : &noLoop, LoopInfo);
    return loop;
}

// The script function from which the native time before this callback was
// spent. A function without loops calls back only as it is entered, or as
// the outermost function of a run of script code returns: entered from a
// script function, that caller spent the time; the outermost one spent it
// itself (what went before its entry was answered as the run started).
static asIScriptFunction* nativeCallerAt(asIScriptContext* context)
{
    asIScriptFunction* function = context->GetFunction(0);
    if (function == nullptr || hasLoop(function) || context->GetCallstackSize() < 2)
        return function;
    asIScriptFunction* caller = context->GetFunction(1);
    return caller != nullptr && caller->GetFuncType() != asFUNC_SYSTEM ? caller : function;
}

// A section by its path from the main script's folder.
static const char* scriptPath(const vorn_ScriptGuard* guard, const char* section)
{
    if (section == nullptr)
        return "";
    size_t length = strlen(guard->folder);
    return length > 0 && strncmp(section, guard->folder, length) == 0 ? section + length : section;
}

static void recordStopPlace(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    guard->atCut = callTime(guard);
    const char* section = nullptr;
    int line = context->GetLineNumber(0, nullptr, &section);
    char function[400];
    describe(context->GetFunction(0), function, sizeof(function));
    snprintf(guard->stoppedAt, sizeof(guard->stoppedAt), "%s at %s:%d", function, scriptPath(guard, section),
             line);
}

// The line callback keeps to its one compare while nothing needs it: no
// look to answer, no stop, no exception held.
static void setGate(vorn_ScriptGuard* guard)
{
    bool stopping = guard->current != 0 && guard->stopped.load(std::memory_order_relaxed) == guard->current;
    guard->gate = guard->cut || stopping || guard->holding ? UINT64_MAX : guard->answeredLook;
}

static bool isNewPlace(vorn_ScriptGuard* guard, ExceptionPlace place)
{
    if (guard->depth == 0)
        return true;
    for (int i = 0; i < guard->placeCount; i++)
        if (guard->places[i].function == place.function && guard->places[i].line == place.line)
            return false;
    if (guard->placeCount < ExceptionPlaces)
    {
        guard->places[guard->placeCount++] = place;
        return true;
    }
    if (!guard->placesFullSaid)
        Log_ErrorF(
            "The script raised exceptions in more than %d places in one call; the rest are not reported.\n",
            ExceptionPlaces);
    guard->placesFullSaid = true;
    return false;
}

// The exception's two lines; a global variable's initialiser has its place
// said once the engine names the variable.
static void sayException(vorn_ScriptGuard* guard, const HeldException* exception, bool global)
{
    if (!isNewPlace(guard, exception->place))
        return;
    Log_Error(exception->text);
    if (global)
        snprintf(guard->globalWhere, sizeof(guard->globalWhere), "%s", exception->where);
    else
        Log_ErrorF("in %s\n", exception->where);
}

static void sayHeld(vorn_ScriptGuard* guard)
{
    if (!guard->holding)
        return;
    guard->holding = false;
    sayException(guard, &guard->held, false);
}

static void readException(vorn_ScriptGuard* guard, asIScriptContext* context, HeldException* exception)
{
    const char* section = nullptr;
    int line = context->GetExceptionLineNumber(nullptr, &section);
    asIScriptFunction* function = context->GetExceptionFunction();
    exception->context = context;
    exception->unwound = false;
    context->IsNested(&exception->nest);
    exception->place = {function, line};
    snprintf(exception->what, sizeof(exception->what), "%s", context->GetExceptionString());
    snprintf(
        exception->text, sizeof(exception->text),
        guard->depth > 0 && guard->kind == ScriptCallFrame
            ? "An exception '%s' occurred when running angelscript function. Please correct the code and try "
              "again.\n"
            : "An exception '%s' occurred. Please correct the code and try again.\n",
        context->GetExceptionString());
    char name[400];
    describe(function, name, sizeof(name));
    snprintf(exception->where, sizeof(exception->where), "%s at %s:%d", name, scriptPath(guard, section),
             line);
}

// A native call that raises an exception of the script code it ran again, in
// its caller, raises one that was said already.
static bool isSaidAgain(const vorn_ScriptGuard* guard, asIScriptContext* context, asUINT nest)
{
    const HeldException* last = &guard->lastNested;
    return guard->depth > 0 && context->GetSystemFunction() != nullptr && last->context == context &&
           nest < last->nest &&
           strncmp(last->what, context->GetExceptionString(), sizeof(last->what) - 1) == 0;
}

// Every exception the script raises on the host's contexts, as it is raised:
// the engine says nothing of those in destructors it runs, and no caller
// knows where one happened once it has unwound. One report for each place in
// a call; one the script's own catch receives is none.
static void reportException(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    asUINT nest = 0;
    bool nested = context->IsNested(&nest);
    bool caught = context->WillExceptionBeCaught();
    if (isSaidAgain(guard, context, nest))
        return;
    if (guard->holding && guard->held.context == context && nest < guard->held.nest)
    {
        // Raised again by the native call that held it, in its caller: the
        // same exception, which the script's catch may take there.
        if (context->GetSystemFunction() != nullptr)
        {
            if (!caught)
                sayHeld(guard);
            guard->holding = false;
            return;
        }
        sayHeld(guard);
    }
    if (caught && !nested)
        return;
    HeldException exception;
    readException(guard, context, &exception);
    if (caught)
    {
        sayHeld(guard);
        guard->held = exception;
        guard->holding = true;
        setGate(guard);
        return;
    }
    if (nested)
        guard->lastNested = exception;
    sayException(guard, &exception,
                 guard->depth > 0 && guard->kind == ScriptCallGlobals &&
                     isGlobalInitialiser(exception.place.function));
}

// The engine calls back as a held exception unwinds the native call's script
// code, and as a catch there takes it; a held exception is said once the
// script code around that native call runs on without it.
static void checkHeld(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    asUINT nest = 0;
    context->IsNested(&nest);
    HeldException* held = &guard->held;
    if (held->context != context)
        return;
    if (nest < held->nest)
        sayHeld(guard);
    else if (nest == held->nest && context->GetState() == asEXECUTION_EXCEPTION)
        held->unwound = true;
    else if (nest == held->nest && !held->unwound && context->GetExceptionFunction() == held->place.function)
        guard->holding = false;
}

// The engine calls this at every loop and call of script code on the host's
// contexts, on the frame thread; it costs one compare until a look asks.
static void checkStop(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    if (guard->looks.load(std::memory_order_relaxed) == guard->gate)
        return;
    if (guard->looks.load(std::memory_order_relaxed) != guard->answeredLook)
        answerLook(guard, nativeCallerAt(context));
    if (guard->holding)
        checkHeld(guard, context);
    bool stopping = guard->current != 0 && guard->stopped.load(std::memory_order_acquire) == guard->current;
    if (stopping && context->GetState() == asEXECUTION_ACTIVE)
    {
        if (!guard->cut)
            recordStopPlace(guard, context);
        guard->cut = true;
        context->Abort();
    }
    setGate(guard);
}

vorn_ScriptGuard* ScriptGuard_Start(asIScriptContext* mainContext)
{
    void* memory = vorn_AllocateGeneralMemory(sizeof(vorn_ScriptGuard));
    if (memory == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the script guard");
    vorn_ScriptGuard* guard = new (memory) vorn_ScriptGuard{};
    // Outside a call the frame thread's number is 0; no call has this one.
    guard->stopped.store(UINT64_MAX);
    guard->over.store(UINT64_MAX);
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

void ScriptGuard_SetScriptFolder(vorn_ScriptGuard* guard, const char* mainSection)
{
    const char* name = fileNameOf(mainSection);
    snprintf(guard->folder, sizeof(guard->folder), "%.*s", static_cast<int>(name - mainSection), mainSection);
}

void ScriptGuard_NameGlobal(vorn_ScriptGuard* guard, const char* variable, size_t length)
{
    if (guard->globalWhere[0] == '\0')
        return;
    // "a global variable's initialiser at main.cpp:2"
    const char* at = strstr(guard->globalWhere, " at ");
    Log_ErrorF("in the initialiser of the global variable '%.*s'%s\n", static_cast<int>(length), variable,
               at != nullptr ? at : "");
    guard->globalWhere[0] = '\0';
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

static void startCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptCallKind kind,
                      asIScriptFunction* entry, bool lent)
{
    watchMainContext(guard, limitMs != 0);
    guard->kind = kind;
    guard->entry = entry;
    guard->callLimitMs = limitMs;
    guard->cut = false;
    guard->leftOutSaid = false;
    guard->nativeCallers = 0;
    guard->nativeElsewhere = {};
    guard->engineAnswered = {};
    guard->longestNative = {};
    guard->destructors = 0;
    guard->destructorsCut = 0;
    guard->placeCount = 0;
    guard->placesFullSaid = false;
    guard->holding = false;
    guard->lastNested.context = nullptr;
    guard->globalWhere[0] = '\0';
    guard->current = limitMs != 0 ? ++guard->calls : 0;
    guard->answeredLook = guard->looks.load(std::memory_order_relaxed);
    guard->gate = guard->answeredLook;
    if (limitMs == 0)
        return;
    guard->limitMs.store(limitMs, std::memory_order_relaxed);
    guard->callerClock.store(ownCpuClock(), std::memory_order_relaxed);
    guard->engineCall.store(kind == ScriptCallEngine && !lent, std::memory_order_relaxed);
    guard->running.store(guard->current, std::memory_order_release);
}

static void enterSpan(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptCallKind kind,
                      asIScriptFunction* entry, bool lent)
{
    if (guard->depth++ == 0)
        startCall(guard, limitMs, kind, entry, lent);
}

void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptCallKind kind,
                           asIScriptFunction* entry)
{
    enterSpan(guard, limitMs, kind, entry, false);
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
static void appendName(const vorn_ScriptGuard* guard, char* text, size_t size)
{
    if (guard->kind == ScriptCallGlobals)
        append(text, size, "The initialization of the script's global variables");
    else if (guard->kind == ScriptCallEngine || guard->entry == nullptr)
        append(text, size, "The destruction of the script's objects");
    else
        append(text, size, "The script function '%s'", guard->entry->GetDeclaration(true, false, true));
}

// Who spent a call's time, by the clock that passed its limit.
struct CallAccount
{
    bool wallClock;
    int64_t totalMs, scriptMs, nativeMs, engineMs;
    const NativeCaller* mostNative;
};

static CallAccount accountFor(const vorn_ScriptGuard* guard, TimeSpent used, TimeSpent engine)
{
    CallAccount account{};
    account.wallClock = guard->overByWallClock.load(std::memory_order_relaxed);
    bool wall = account.wallClock;
    account.totalMs = ofClock(used, wall);
    account.engineMs = ofClock(engine, wall) + ofClock(guard->engineAnswered, wall);
    account.nativeMs = ofClock(guard->nativeElsewhere, wall);
    for (int i = 0; i < guard->nativeCallers; i++)
    {
        const NativeCaller* caller = &guard->natives[i];
        account.nativeMs += ofClock(caller->spent, wall);
        if (account.mostNative == nullptr ||
            ofClock(caller->spent, wall) > ofClock(account.mostNative->spent, wall))
            account.mostNative = caller;
    }
    account.scriptMs = account.totalMs - account.nativeMs - account.engineMs;
    if (account.scriptMs < 0)
        account.scriptMs = 0;
    return account;
}

// "880 ms of that went into native functions called from 'void f()'".
static void appendNative(const CallAccount* account, char* text, size_t size)
{
    append(text, size, "%lld ms of that went", static_cast<long long>(account->nativeMs));
    if (account->mostNative == nullptr)
    {
        append(text, size, " into native functions");
        return;
    }
    const char* caller = account->mostNative->name;
    long long mostMs = ofClock(account->mostNative->spent, account->wallClock);
    if (mostMs == account->nativeMs)
        append(text, size, " into native functions called from %s", caller);
    else
        append(text, size, " into native functions, %lld ms of it called from %s", mostMs, caller);
}

// Script code ran away: the native time beside it is no cause of the stop.
static void appendScriptCause(const vorn_ScriptGuard* guard, char* text, size_t size)
{
    if (!guard->cut)
        append(text, size, ", with no loop or call after its limit to stop it at");
    append(text, size, ". Please correct the code and try again.\n");
}

static void appendNativeCause(const vorn_ScriptGuard* guard, const CallAccount* account, char* text,
                              size_t size)
{
    append(text, size, "%s: ", guard->cut ? ", the first place it could be stopped" : "");
    appendNative(account, text, size);
    append(text, size, ", which cannot be cut short. ");
    if (guard->kind == ScriptCallFrame)
        append(text, size, "Load assets in angelscript_init, or raise the host's frameLimitMs (now %u ms).\n",
               guard->callLimitMs);
    else
        append(text, size, "Raise the host's initLimitMs (now %u ms).\n", guard->callLimitMs);
}

static void appendEngineCause(const vorn_ScriptGuard* guard, const CallAccount* account, char* text,
                              size_t size)
{
    append(text, size,
           ": the engine spent %lld ms of that on its own work destroying the script's objects, "
           "between the %d destructors it ran",
           static_cast<long long>(account->engineMs), guard->destructors);
    if (guard->destructorsCut > 0)
        append(text, size, " (the last %d of them cut short by the stop)", guard->destructorsCut);
    append(
        text, size,
        ", which cannot be cut short. Keep long chains of objects as arrays of indexes, or raise the host's "
        "initLimitMs (now %u ms).\n",
        guard->callLimitMs);
}

// Native time is the cause when it went into calls that each took half a
// limit or more (a load, say); many shorter ones are a loop that ran away.
static bool longNativeCall(const vorn_ScriptGuard* guard, const CallAccount* account)
{
    int64_t limitMs = static_cast<int64_t>(guard->callLimitMs) * (account->wallClock ? WallClockLimits : 1);
    return 2 * ofClock(guard->longestNative, account->wallClock) >= limitMs;
}

// A call that was stopped or ran past its limit: for how long, where it was
// stopped, and who spent the time: script code that ran away, native
// functions, or the engine's own work.
static void reportCall(const vorn_ScriptGuard* guard, TimeSpent used, TimeSpent engine)
{
    CallAccount account = accountFor(guard, used, engine);
    bool wall = account.wallClock;
    // Longer than a line of the log's own formatting holds.
    char text[2400] = "";
    appendName(guard, text, sizeof(text));
    if (guard->cut)
    {
        append(text, sizeof(text), " was stopped after ");
        appendTime(text, sizeof(text), guard->atCut, wall);
        append(text, sizeof(text), ", in %s", guard->stoppedAt);
        if (ofClock(used, wall) - ofClock(guard->atCut, wall) >= GuardPeriodNs / 1000000)
        {
            append(text, sizeof(text), ", and ended after ");
            appendTime(text, sizeof(text), used, wall);
        }
    }
    else
    {
        append(text, sizeof(text), " ran to its end after ");
        appendTime(text, sizeof(text), used, wall);
        append(text, sizeof(text), ", past its limit of %lld ms%s",
               static_cast<long long>(guard->callLimitMs) * (wall ? WallClockLimits : 1),
               wall ? " of wall-clock time" : "");
    }
    if (account.engineMs >= account.nativeMs && account.engineMs > account.scriptMs)
        appendEngineCause(guard, &account, text, sizeof(text));
    else if (account.nativeMs > account.scriptMs && longNativeCall(guard, &account))
        appendNativeCause(guard, &account, text, sizeof(text));
    else
        appendScriptCause(guard, text, sizeof(text));
    Log_Error(text);
}

bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard)
{
    if (--guard->depth > 0)
        return false;
    bool engine = guard->kind == ScriptCallEngine;
    if (guard->current != 0)
        answerLook(guard, engine ? nullptr : guard->mainContext->GetFunction(0));
    sayHeld(guard);
    if (guard->globalWhere[0] != '\0')
        Log_ErrorF("in %s\n", guard->globalWhere);
    guard->globalWhere[0] = '\0';
    bool over = guard->current != 0 && guard->over.load(std::memory_order_acquire) == guard->current;
    TimeSpent used = over || guard->cut ? callTime(guard) : TimeSpent{};
    TimeSpent engineTime = {guard->engineCpuNs.load(std::memory_order_relaxed),
                            guard->engineWallNs.load(std::memory_order_relaxed)};
    guard->running.store(0, std::memory_order_relaxed);
    guard->current = 0;
    if (over || guard->cut)
        reportCall(guard, used, engineTime);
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
        enterSpan(guard, limitMs, ScriptCallEngine, nullptr, true);
        // What went before the destructor was the engine's.
        answerLook(guard, nullptr);
        guard->lentOpen.store(++guard->lent, std::memory_order_relaxed);
        guard->destructors++;
        guard->destructorsCut += guard->cut;
        return guard->spare[i];
    }
    if (!guard->leftOutSaid)
        Log_ErrorF("The script's objects were destroyed more than %d deep at once; the engine left the "
                   "destructors beyond that out, so their code did not run.\n",
                   SpareContexts);
    guard->leftOutSaid = true;
    return nullptr;
}

// What the call left on the context goes with it, inside its span. The
// native time its function spent was answered as that function returned.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    if (guard->holding && guard->held.context == context)
        sayHeld(guard);
    context->Unprepare();
    for (int i = 0; i < SpareContexts; i++)
        if (guard->spare[i] == context)
            guard->spareLent[i] = false;
    guard->lentOpen.store(--guard->lent, std::memory_order_relaxed);
    ScriptGuard_LeaveCall(guard);
}
