// vorn-scriptguard-state: the guard's records, shared by its rooms: the
// time account and the guard's thread (vorn-scriptguard-time), places and
// texts (-place), the fate of exceptions (-exception), the report (-report),
// and the spans, the line callback, the stop and the lent contexts
// (vorn-scriptguard). The guard's own code; the host sees only
// vorn-scriptguard.h.
#pragma once
#include "cross/vorn-scriptguard.h"
#include "vorn/vorn-zstr.h"

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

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

// The frame thread's clocks at a moment of a call: as it answered a look,
// or as an engine call started.
struct GuardAnswer
{
    uint64_t look; // the look answered; of a start, the call started
    int64_t cpuClockNs;
    int64_t monoNs;
};

// What both threads touch, each field written by one of them alone: the
// guard's thread writes last and looks, the frame thread the rest. last,
// answer and start are read and written under lock.
struct GuardShared
{
    pthread_mutex_t lock;
    GuardLook last;
    std::atomic<uint64_t> looks;   // the last look's number, stored under lock
    GuardAnswer answer;            // the frame thread reads it as it likes
    GuardAnswer start;             // an engine call's start, for the guard's first look at it
    std::atomic<uint64_t> running; // the guarded call in progress, 0 outside one
    std::atomic<clockid_t> callerClock;
    std::atomic<bool> engineCall;     // the engine's own call, with its own work between destructors
    std::atomic<int> destructorsOpen; // of an engine call, nested as the engine nests them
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
// which raises nothing again), the caller's depth, function, line and
// column. It is said once it is known that no catch received it, at the
// place it was first raised.
struct HeldException
{
    asUINT nest;
    bool unwound; // the native call's script code did not catch it
    asIScriptFunction* native;
    asUINT callerDepth;
    asIScriptFunction* caller;
    int callerLine, callerColumn;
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

// What a report tells of a call beside its account at the end: what it is,
// its limit, and where it was stopped, with the account up to then.
struct CallFacts
{
    ScriptCallKind kind;
    const char* declaration; // of the function the host ran; null: none
    uint32_t limitMs;
    ScriptLimit limit;
    bool cut;
    const ScriptPlace* stoppedAt; // when cut
    const CallAccount* atCut;     // when cut
    int destructorsCut;           // run after the stop
};

// The call in progress, as the frame thread keeps it.
struct FrameCall
{
    uint64_t firstLook; // the look count as the call started
    asIScriptFunction* entry;
    ScriptLimit limit;
    uint64_t gate;         // the line callback does nothing while the look count equals it
    TimeSpent destructors; // of an engine call, the time its destructors ran
    ScriptCallKind kind;
    uint32_t limitMs;
    int destructorCount;
    int destructorsCut;
    int placeCount;
    int heldCount; // of the guard's held
    bool over;     // past its limit, by the clock in overByWallClock
    bool overByWallClock;
    bool nearLimit; // it may pass its limit before the next look: judged again as it ends
    bool stopping;  // its own code is past the limit: the next loop or call ends
    bool cut;       // script code was aborted, at stoppedAt, its account then atCut
    bool leftOutSaid;
    bool placesFullSaid;
    // Kept as a call starts, which resets all above: the calls so far, the
    // spans of script code open (the outermost owns the call), and what is
    // read only as a flag or count above says.
    uint64_t calls;
    int depth;
    TimeSpent destructorStart; // the call's time as the outermost destructor opened
    CallAccount atCut;         // a stopped call's account is of its time up to the stop
    ScriptPlace stoppedAt;
    PlaceKey places[ExceptionPlaces];
};

struct vorn_ScriptGuard
{
    GuardShared shared;
    FrameCall frame;
    // One for each nested native call whose script code raised an exception
    // a catch beyond it may receive, the innermost last; grown as deep as
    // natives nest.
    HeldException* held;
    int heldRoom;
    bool replacing; // the exception callback is setting the exception's text
    zstr folder;    // the main script's folder, as its section names it
    asIScriptContext* mainContext;
    bool mainWatched; // the host's context has the line callback
    // Lent to the engine for the script code it runs itself, or to the
    // game, each one at a time; made when first needed.
    asIScriptContext* spare[SpareContexts];
    bool spareLent[SpareContexts];
    bool lentToGame[SpareContexts]; // of those lent, the game's own: in no span
    pthread_t thread;
    pthread_mutex_t quitLock; // guards quit
    pthread_cond_t wake;
    bool quit;
};

static inline int64_t clampNs(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

static inline void addTime(TimeSpent* to, TimeSpent time)
{
    to->cpuNs += time.cpuNs;
    to->wallNs += time.wallNs;
}

static inline TimeSpent timeBetween(TimeSpent from, TimeSpent to)
{
    return {to.cpuNs - from.cpuNs, to.wallNs - from.wallNs};
}

static inline TimeSpent longerOf(TimeSpent a, TimeSpent b)
{
    return {a.cpuNs > b.cpuNs ? a.cpuNs : b.cpuNs, a.wallNs > b.wallNs ? a.wallNs : b.wallNs};
}

// The time account and the guard's thread.
void* GuardTime_LookEachPeriod(void* guard);
clockid_t GuardTime_OwnCpuClock(void);
TimeSpent GuardTime_SinceLook(const GuardLook* look, int64_t cpuNs, int64_t monoNs);
TimeSpent GuardTime_CallTime(const GuardLook* look, int64_t cpuNs, int64_t monoNs);
int64_t GuardTime_LimitMs(uint32_t limitMs, bool wallClock);
bool GuardTime_PastLimit(const FrameCall* call, TimeSpent time, bool* byWallClock);
TimeSpent GuardTime_DestructorTime(const vorn_ScriptGuard* guard, TimeSpent used);
bool GuardTime_AnswerLook(vorn_ScriptGuard* guard, GuardLook* look, int64_t* cpuNs, int64_t* monoNs);
void GuardTime_Answer(vorn_ScriptGuard* guard);
TimeSpent GuardTime_EngineCallTime(vorn_ScriptGuard* guard);
void GuardTime_StartEngineCall(vorn_ScriptGuard* guard, uint64_t call);

// Places and texts.
bool GuardPlace_IsGlobalInitialiser(const asIScriptFunction* function);
void GuardPlace_KeepEnds(char* to, size_t size, const char* text, size_t length);
void GuardPlace_KeepEndsShown(char* to, size_t size, const char* text, size_t length);
void GuardPlace_QuoteName(char* to, size_t size, const char* name, size_t length);
void GuardPlace_SetFile(const vorn_ScriptGuard* guard, ScriptPlace* place, const char* section);
void GuardPlace_Read(const vorn_ScriptGuard* guard, asIScriptContext* context, asUINT level,
                     ScriptPlace* place);
void GuardPlace_Log(const char* before, const ScriptPlace* place);

// The fate of exceptions.
void GuardException_Raised(asIScriptContext* context, void* guard);
void GuardException_CheckHeld(vorn_ScriptGuard* guard, asIScriptContext* context);
void GuardException_SayHeld(vorn_ScriptGuard* guard, const asIScriptContext* context);

// The report.
CallAccount GuardReport_Account(const vorn_ScriptGuard* guard, const GuardLook* look, bool unanswered,
                                int64_t cpuNs, int64_t monoNs);
void GuardReport_Text(const CallFacts* facts, const CallAccount* account, char* text, size_t size);
void GuardReport_Say(const FrameCall* call, const CallAccount* account);

// The spans and the line callback.
void ScriptGuard_SetGate(vorn_ScriptGuard* guard);
void ScriptGuard_SwitchLineCallback(vorn_ScriptGuard* guard, bool watched);

// Small enough to sit inline in each call's start.
static inline void ScriptGuard_WatchMainContext(vorn_ScriptGuard* guard, bool watched)
{
    if (watched != guard->mainWatched)
        ScriptGuard_SwitchLineCallback(guard, watched);
}
