// vorn-scriptguard-report: the report of a call that was stopped or ran
// past its limit: for how long, where it was stopped, and who spent the
// time: script code that ran away, native functions, or the engine's own
// work destroying the script's objects.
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
            clampNs(account.totalMs - ofClock(GuardTime_DestructorTime(guard, account.used), wall), 0, account.totalMs);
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
void GuardReport_Say(const FrameCall* call, const CallAccount* account)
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
