// vorn-scriptguard-report: the report of a call that was stopped or ran
// past its limit: for how long, where it was stopped, and who spent the
// time: script code that ran away, native functions, or the engine's own
// work destroying the script's objects. Its words are decided from the
// call's facts and account alone, read of no clock and no engine.
#include "cross/vorn-scriptguard-state.h"
#include "vorn/vorn-logger.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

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
static void appendName(const CallFacts* facts, char* text, size_t size)
{
    if (facts->kind == ScriptCallGlobals)
        append(text, size, "The initialization of the script's global variables");
    else if (facts->kind == ScriptCallEngine || facts->declaration == nullptr)
        append(text, size, "The destruction of the script's objects");
    else
        append(text, size, "The script function '%s'", facts->declaration);
}

// What the last look knew, and the time since it: native, if no script code
// answered that look.
CallAccount GuardReport_Account(const vorn_ScriptGuard* guard, const GuardLook* look, bool unanswered,
                                int64_t cpuNs, int64_t monoNs)
{
    const FrameCall* call = &guard->frame;
    CallAccount account{};
    account.wallClock = call->overByWallClock;
    bool wall = account.wallClock;
    account.used = GuardTime_CallTime(look, cpuNs, monoNs);
    TimeSpent native = look->native, span = look->nativeSpan;
    if (look->unansweredIsNative && unanswered)
    {
        TimeSpent tail = GuardTime_SinceLook(look, cpuNs, monoNs);
        addTime(&native, tail);
        addTime(&span, tail);
    }
    account.totalMs = ofClock(account.used, wall);
    account.nativeMs = ofClock(native, wall);
    account.longestNativeMs = ofClock(longerOf(look->longestSpan, span), wall);
    account.destructorCount = call->destructorCount;
    if (guard->shared.engineCall.load(std::memory_order_relaxed))
        account.engineMs =
            clampNs(account.totalMs - ofClock(GuardTime_DestructorTime(guard, account.used), wall), 0,
                    account.totalMs);
    account.scriptMs = clampNs(account.totalMs - account.nativeMs - account.engineMs, 0, account.totalMs);
    return account;
}

// Time a look may miss, in native functions or the engine's work, is not
// said: only more than that.
static bool moreThanALook(int64_t ms)
{
    return ms * 1000000 > GuardPeriodNs;
}

static const char* const LimitFields[] = {"frameLimitMs", "initLimitMs"};

// The advice on a call's limit: what to do, and the field the limit came
// from, with its value.
static void appendAdvice(const CallFacts* facts, const char* advice, char* text, size_t size)
{
    append(text, size, advice, LimitFields[facts->limit], facts->limitMs);
}

// Script code ran away; the native time beside it, when more than a look
// can miss, is said as it is.
static void appendScriptCause(const CallFacts* facts, const CallAccount* account, char* text, size_t size)
{
    if (!facts->cut)
        append(text, size, ", with no loop or call after its limit to stop it at");
    if (moreThanALook(account->nativeMs))
        append(text, size, ": %lld ms of that went into native functions",
               static_cast<long long>(account->nativeMs));
    append(text, size, ". " SCRIPT_GUARD_CORRECT_CODE);
}

static void appendNativeCause(const CallFacts* facts, const CallAccount* account, char* text, size_t size)
{
    append(text, size, "%s: %lld ms of that went into native functions, which cannot be cut short. ",
           facts->cut ? ", the first place it could be stopped" : "",
           static_cast<long long>(account->nativeMs));
    appendAdvice(facts,
                 facts->kind == ScriptCallFrame
                     ? "Load assets in angelscript_init, or raise the host's %s (now %u ms)."
                     : "Raise the host's %s (now %u ms).",
                 text, size);
}

static void appendEngineCause(const CallFacts* facts, const CallAccount* account, char* text, size_t size)
{
    append(
        text, size,
        ": the engine spent %lld ms of that on its own work destroying the script's objects, between the %d "
        "destructors it ran",
        static_cast<long long>(account->engineMs), account->destructorCount);
    if (moreThanALook(account->nativeMs))
        append(text, size, ", and %lld ms went into the native functions they called",
               static_cast<long long>(account->nativeMs));
    append(text, size, ", which cannot be cut short. ");
    appendAdvice(facts,
                 "Keep long chains of objects as arrays of indexes, or raise the host's %s (now %u ms).",
                 text, size);
}

// Native time is the cause when most of it went into calls of half a limit
// or more (a load, say); many shorter ones are a loop that ran away.
static bool longNativeCall(const CallFacts* facts, const CallAccount* account)
{
    return account->nativeMs > account->scriptMs &&
           2 * account->longestNativeMs >= GuardTime_LimitMs(facts->limitMs, account->wallClock);
}

// Who spent the time: script code that ran away, native functions, or the
// engine's own work.
static void appendCause(const CallFacts* facts, const CallAccount* account, char* text, size_t size)
{
    if (account->engineMs >= account->nativeMs && account->engineMs > account->scriptMs)
        appendEngineCause(facts, account, text, size);
    else if (longNativeCall(facts, account))
        appendNativeCause(facts, account, text, size);
    else
        appendScriptCause(facts, account, text, size);
}

// A stop ends script code, not what its callers go on to: the time after it,
// when more than a look, and what took it.
static void appendAfterStop(const CallFacts* facts, const CallAccount* account, char* text, size_t size)
{
    const CallAccount* atCut = facts->atCut;
    if (!moreThanALook(account->totalMs - atCut->totalMs))
        return;
    append(text, size, " It ended after ");
    appendTime(text, size, account->used, account->wallClock);
    int64_t nativeMs = account->nativeMs - atCut->nativeMs, engineMs = account->engineMs - atCut->engineMs;
    if (moreThanALook(nativeMs) || moreThanALook(engineMs))
        append(text, size, ": %lld ms after the stop went into %s, which cannot be cut short",
               static_cast<long long>(engineMs > nativeMs ? engineMs : nativeMs),
               engineMs > nativeMs ? "the engine's own work destroying the script's objects"
                                   : "native functions");
    if (facts->destructorsCut > 0)
        append(text, size, ", and the %d destructors it ran after the stop were cut short",
               facts->destructorsCut);
    append(text, size, ".");
}

// A call that was stopped or ran past its limit: for how long, where it was
// stopped, and who spent the time up to the stop or the end. One line.
void GuardReport_Text(const CallFacts* facts, const CallAccount* account, char* text, size_t size)
{
    bool wall = account->wallClock;
    text[0] = '\0';
    appendName(facts, text, size);
    if (facts->cut)
    {
        const ScriptPlace* place = facts->stoppedAt;
        append(text, size, " was stopped after ");
        appendTime(text, size, facts->atCut->used, wall);
        append(text, size, ", in %s at %s:%d", place->name, place->file, place->key.line);
        appendCause(facts, facts->atCut, text, size);
        appendAfterStop(facts, account, text, size);
    }
    else
    {
        append(text, size, " ran to its end after ");
        appendTime(text, size, account->used, wall);
        append(text, size, ", past its limit of %lld ms%s",
               static_cast<long long>(GuardTime_LimitMs(facts->limitMs, wall)),
               wall ? " of wall-clock time" : "");
        appendCause(facts, account, text, size);
    }
    append(text, size, "\n");
}

void GuardReport_Say(const FrameCall* call, const CallAccount* account)
{
    CallFacts facts = {
        call->kind,    call->entry != nullptr ? call->entry->GetDeclaration(true, false, true) : nullptr,
        call->limitMs, call->limit,
        call->cut,     &call->stoppedAt,
        &call->atCut,  call->destructorsCut};
    char text[4 * NameChars];
    GuardReport_Text(&facts, account, text, sizeof(text));
    Log_Error(text);
}
