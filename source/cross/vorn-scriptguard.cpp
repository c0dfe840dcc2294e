// vorn-scriptguard: the guard's spans of script code, its line callback and
// the stop, and the contexts lent to the engine and the game. The frame
// thread numbers each guarded call and reads no clock as it starts one, but
// for the engine's own calls, which are timed from their start, and their
// destructors as they are lent and taken back; only the destructors' time
// stops one: the rest is the engine's own work, which no stop can cut short.
// A call past its limit is aborted at its next loop or call of script code,
// and the stop stands until the call returns. The guard's thread never
// touches a context: a Suspend or an Abort from it would surface in whatever
// native code is calling into the script, which may not expect it, and may
// land after its call has ended.
#include "cross/vorn-scriptguard-state.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-util.h"

#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <time.h>

#include <new>

static const char* const SourcePath = "source/cross/vorn-scriptguard.cpp";

// Who had spent the call's time as it is stopped, and where: what runs after
// the stop (a native call the stopped code's caller goes on to) is no cause
// of it. unanswered: no script code answered the last look before the stop.
static void recordStopPlace(vorn_ScriptGuard* guard, asIScriptContext* context, bool unanswered)
{
    GuardLook look;
    int64_t cpuNs, monoNs;
    bool looked = GuardTime_AnswerLook(guard, &look, &cpuNs, &monoNs);
    guard->frame.atCut =
        looked ? GuardReport_Account(guard, &look, unanswered, cpuNs, monoNs) : CallAccount{};
    GuardPlace_Read(guard, context, 0, &guard->frame.stoppedAt);
}

// The line callback keeps to its one compare while nothing needs it: no
// look to answer, no stop, no exception held, and no line callback of a
// call without a limit left to clear.
void ScriptGuard_SetGate(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    bool clear = call->limitMs == 0 && guard->mainWatched;
    call->gate =
        call->cut || call->stopping || call->heldCount > 0 || clear ? UINT64_MAX : guard->shared.answer.look;
}

// A look to answer, a stop or a held exception. Out of line, so that the
// compare before it needs no registers saved nor moved.
static void __attribute__((noinline))
attendTo(asIScriptContext* context, vorn_ScriptGuard* guard, uint64_t looks)
{
    FrameCall* call = &guard->frame;
    // Between the host's calls only the game's own contexts run script
    // code, and none of the last call's state is theirs.
    if (call->depth == 0)
    {
        call->gate = looks;
        return;
    }
    // The engine calls back as a function finishes, too: no script code
    // answers there, and the time since the look is the native call's.
    bool active = context->GetState() == asEXECUTION_ACTIVE;
    bool unanswered = looks != guard->shared.answer.look;
    if (unanswered && active)
        GuardTime_Answer(guard);
    if (call->heldCount > 0)
        GuardException_CheckHeld(guard, context);
    ScriptGuard_WatchMainContext(guard, call->limitMs != 0 || call->heldCount > 0);
    if (call->stopping && active)
    {
        if (!call->cut)
            recordStopPlace(guard, context, unanswered);
        call->cut = true;
        context->Abort();
    }
    ScriptGuard_SetGate(guard);
}

// The engine calls this at every loop and call of script code on the host's
// contexts, on the frame thread; it costs one compare until a look asks.
static void checkStop(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    uint64_t looks = guard->shared.looks.load(std::memory_order_relaxed);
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
    mainContext->SetExceptionCallback(asFUNCTION(GuardException_Raised), guard, asCALL_CDECL);
    pthread_mutex_init(&guard->shared.lock, nullptr);
    pthread_mutex_init(&guard->quitLock, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&guard->wake, &attributes);
    pthread_condattr_destroy(&attributes);
    if (pthread_create(&guard->thread, nullptr, GuardTime_LookEachPeriod, guard) != 0)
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
    pthread_mutex_destroy(&guard->shared.lock);
    Zstr_Release(&guard->folder);
    vorn_FreeGeneralMemory(guard->held);
    vorn_FreeGeneralMemory(guard);
}

void ScriptGuard_SetScriptFolder(vorn_ScriptGuard* guard, const char* mainSection)
{
    Zstr_Release(&guard->folder);
    guard->folder = Zstr_FromBytes(mainSection, static_cast<size_t>(fileNameOf(mainSection) - mainSection));
}

// The line callback is what a stop needs, and what tells a held exception's
// fate: the engine calls it as script code runs on after a catch and as the
// script code of a native call ends. A call without a limit runs without
// it, as fast as the engine runs, while no exception is held. It is never
// cleared in the exception callback: a native call's exception would then
// go unseen by the engine, and run on past the catch.
void ScriptGuard_SwitchLineCallback(vorn_ScriptGuard* guard, bool watched)
{
    if (watched)
        guard->mainContext->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
    else
        guard->mainContext->ClearLineCallback();
    guard->mainWatched = watched;
}

static void startCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptLimit limit, ScriptCallKind kind,
                      asIScriptFunction* entry, bool lent)
{
    ScriptGuard_WatchMainContext(guard, limitMs != 0);
    FrameCall* call = &guard->frame;
    bool engineCall = kind == ScriptCallEngine && !lent;
    // Whole up to the count of calls and the span that opens this one, so
    // that nothing of the last call's is left; what lies beyond, read only
    // as the flags and counts say, is kilobytes of places that would cost a
    // call more than all it does.
    memset(call, 0, offsetof(FrameCall, calls));
    call->kind = kind;
    call->entry = entry;
    call->limitMs = limitMs;
    call->limit = limit;
    call->firstLook = guard->shared.looks.load(std::memory_order_relaxed);
    call->gate = guard->shared.answer.look;
    guard->shared.engineCall.store(engineCall && limitMs != 0, std::memory_order_relaxed);
    if (limitMs == 0)
        return;
    if (engineCall)
        GuardTime_StartEngineCall(guard, call->calls + 1);
    guard->shared.callerClock.store(GuardTime_OwnCpuClock(), std::memory_order_relaxed);
    guard->shared.running.store(++call->calls, std::memory_order_release);
}

static void enterSpan(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptLimit limit, ScriptCallKind kind,
                      asIScriptFunction* entry, bool lent)
{
    if (guard->frame.depth++ == 0)
        startCall(guard, limitMs, limit, kind, entry, lent);
}

void ScriptGuard_EnterCall(vorn_ScriptGuard* guard, uint32_t limitMs, ScriptLimit limit, ScriptCallKind kind,
                           asIScriptFunction* entry)
{
    enterSpan(guard, limitMs, limit, kind, entry, false);
}

// The end of a call that a look reached or that left something to say.
static bool __attribute__((noinline)) endCall(vorn_ScriptGuard* guard, uint64_t looks)
{
    FrameCall* call = &guard->frame;
    GuardException_SayHeld(guard, nullptr);
    GuardLook look;
    int64_t cpuNs = 0, monoNs = 0;
    bool unanswered = looks != guard->shared.answer.look;
    // A call no look reached is shorter than a period, and one whose last
    // look was answered was judged then: no clock is read, unless for the
    // report or because that answer found it within a period of its limit.
    bool looked = looks != call->firstLook && (unanswered || call->over || call->cut || call->nearLimit) &&
                  GuardTime_AnswerLook(guard, &look, &cpuNs, &monoNs);
    guard->shared.running.store(0, std::memory_order_relaxed);
    if (looked && (call->over || call->cut))
    {
        CallAccount account = GuardReport_Account(guard, &look, unanswered, cpuNs, monoNs);
        GuardReport_Say(call, &account);
    }
    return call->cut;
}

bool ScriptGuard_LeaveCall(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    if (--call->depth > 0)
        return false;
    uint64_t looks = guard->shared.looks.load(std::memory_order_relaxed);
    if (call->heldCount > 0 || looks != call->firstLook)
        return endCall(guard, looks);
    // Shorter than a period, with nothing to say: most calls end here.
    guard->shared.running.store(0, std::memory_order_relaxed);
    return call->cut;
}

// Opens a destructor, timed in the engine's own call: what went before it
// since the last look was the engine's work.
static void openDestructor(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    call->destructorCount++;
    call->destructorsCut += call->cut;
    if (!guard->shared.engineCall.load(std::memory_order_relaxed))
        return;
    int open = guard->shared.destructorsOpen.load(std::memory_order_relaxed);
    if (open == 0)
        call->destructorStart = GuardTime_EngineCallTime(guard);
    guard->shared.destructorsOpen.store(open + 1, std::memory_order_relaxed);
}

// Closes it: what went since the last look was its own native code. The
// destructors' time alone stops one.
static void closeDestructor(vorn_ScriptGuard* guard)
{
    FrameCall* call = &guard->frame;
    int open = guard->shared.destructorsOpen.load(std::memory_order_relaxed);
    if (open == 1)
    {
        addTime(&call->destructors, timeBetween(call->destructorStart, GuardTime_EngineCallTime(guard)));
        bool byWallClock = false;
        if (GuardTime_PastLimit(call, call->destructors, &byWallClock))
            call->stopping = true;
    }
    if (open > 0)
        guard->shared.destructorsOpen.store(open - 1, std::memory_order_relaxed);
}

// The engine asks for a context itself only inside a call the host made,
// for the destructors of objects that no running script code can take:
// none runs (a module's discard, the collector, a context's clean-up), or
// the one running is unwinding an exception. A native function asks while
// its script code runs, and the game between the host's calls: those are
// the game's own.
static bool engineAsks(const vorn_ScriptGuard* guard, const asIScriptEngine* engine)
{
    if (guard->frame.depth == 0)
        return false;
    asIScriptContext* running = asGetActiveContext();
    return running == nullptr || running->GetEngine() != engine || running->GetState() != asEXECUTION_ACTIVE;
}

// The line callback, so that a stop reaches the script code a call runs on
// it; the exception callback only on the engine's: a game's exception ends
// at its own Execute, which hands it to the game.
static asIScriptContext* spareFor(vorn_ScriptGuard* guard, asIScriptEngine* engine, int i, bool engineOwn)
{
    if (guard->spare[i] == nullptr)
    {
        guard->spare[i] = engine->CreateContext();
        guard->spare[i]->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
    }
    if (engineOwn)
        guard->spare[i]->SetExceptionCallback(asFUNCTION(GuardException_Raised), guard, asCALL_CDECL);
    else
        guard->spare[i]->ClearExceptionCallback();
    guard->spareLent[i] = true;
    guard->lentToGame[i] = !engineOwn;
    return guard->spare[i];
}

// The engine's requests are for the script code it runs itself, as it does
// for the destructors of a discarded module's objects or of what a context
// that did not finish leaves behind: each opens a span of the call it
// destroys objects in, or of its own. It never gets the host's own context,
// which may be the one asking; none is lent twice at a time. With every
// spare lent, it gets none and leaves that destructor out. A context the
// game asks for opens no span: what runs on it inside a call is part of
// that call, and what runs between the host's calls is the game's own.
// Past the spares, the game gets one made for it.
asIScriptContext* ScriptGuard_LendContext(vorn_ScriptGuard* guard, asIScriptEngine* engine, uint32_t limitMs,
                                          ScriptLimit limit)
{
    bool engineOwn = engineAsks(guard, engine);
    for (int i = 0; i < SpareContexts; i++)
    {
        if (guard->spareLent[i])
            continue;
        asIScriptContext* context = spareFor(guard, engine, i, engineOwn);
        if (engineOwn)
        {
            enterSpan(guard, limitMs, limit, ScriptCallEngine, nullptr, true);
            openDestructor(guard);
        }
        return context;
    }
    if (!engineOwn)
    {
        asIScriptContext* context = engine->CreateContext();
        context->SetLineCallback(asFUNCTION(checkStop), guard, asCALL_CDECL);
        return context;
    }
    if (!guard->frame.leftOutSaid)
        Log_ErrorF("The script's objects were destroyed more than %d deep at once; the engine left the "
                   "destructors beyond that out, so their code did not run.\n",
                   SpareContexts);
    guard->frame.leftOutSaid = true;
    return nullptr;
}

// What the call left on the context goes with it, inside its span; one
// made for the game goes with it.
void ScriptGuard_TakeContextBack(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    GuardException_SayHeld(guard, context);
    context->Unprepare();
    int i = 0;
    while (i < SpareContexts && guard->spare[i] != context)
        i++;
    if (i == SpareContexts)
    {
        context->Release();
        return;
    }
    guard->spareLent[i] = false;
    if (guard->lentToGame[i])
        return;
    closeDestructor(guard);
    ScriptGuard_LeaveCall(guard);
}
