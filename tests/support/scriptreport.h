// Script host tests: the lines the host's guard prints when a script call
// fails, runs away or overruns, as regular expressions to find in a log, and
// the short limits the tests give the host so that each stop costs little.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

extern const std::string Error;

// Short limits for the code that never returns: each stop costs one.
const uint32_t FrameLimitMs = 300;
const uint32_t InitLimitMs = 500;

const char* const Frame = "The script function 'void angelscript_frame(float deltatime)'";
const char* const Init = "The script function 'void angelscript_init()'";
const char* const Globals = "The initialization of the script's global variables";
// How the engine's own calls are named: a module's objects destroyed.
const char* const Destruction = "The destruction of the script's objects";

// The call's time is counted from the guard's first look at it, a period
// after it started, or later on a loaded machine; a native call's time from
// the first look inside it.
const long LookLateMs = 150;

// A line the log must hold, as a regular expression; the time it gives, its
// first group, must be at least minMs, and the time it says went into native
// functions, its second group, at least minNativeMs and at most the first.
struct Line
{
    std::string pattern;
    long minMs;
    long minNativeMs;
};
// Lines of which one is expected.
typedef std::vector<Line> OneOf;

std::string escaped(const std::string& text);
// The text as it stands, as a line.
Line exactly(const std::string& text);
int countOfAny(const std::string& text, const OneOf& lines);
OneOf either(const OneOf& one, const OneOf& other);
// The log holds each report as many times as it is listed, and no other
// error.
void expectReports(const std::string& log, const std::vector<OneOf>& reports);
void expectReports(const std::string& log, const std::vector<Line>& reports);

// A stop's line by the wall-clock rule, after at least five limits of
// wall-clock time.
Line wallClockStopLine(const std::string& who, uint32_t limitMs, const char* where, int line,
                       const std::string& file = "main.cpp");
// A stop's line, with the time the call had used. A loaded machine may give
// the call so little of a core that the wall clock stops it before its CPU
// time does: either will do, and the wall clock may find the frame thread
// kept from the script's next loop by the load.
OneOf stoppedLine(const std::string& who, uint32_t limitMs, const char* where, int line,
                  const std::string& file = "main.cpp");
OneOf frameStopped(const char* where, int line, const std::string& file = "main.cpp");
// How a report of script code that ran away ends: the share of native time
// beside it, where it is more than a look can miss (shareSaid: it must be),
// and the advice to correct the code.
std::string runawayTail(bool shareSaid);
// A frame whose script code ran away, stopped beside native calls: the
// report gives their share, at most the frame's time, where it is more than
// a look can miss (shareSaid: it must be).
OneOf frameStoppedBesideNativeTime(const char* where, int line, bool shareSaid);
// The advice of a frame's report on time that went into native functions.
std::string frameAdvice(void);
// What a report says of time that went into native functions, and what to
// do about it; it names no script function for that time.
std::string nativeShare(const std::string& advice);
// A call that ran to its end past its limit, by its CPU time or the wall
// clock, having taken at least minMs, and what its report says then; the
// tail's group, if any, at least minSecondMs.
OneOf ranToItsEnd(const std::string& who, uint32_t limitMs, const std::string& tail, long minMs,
                  long minSecondMs = 0);
// A call that passed its limit in native calls of nativeMs and ran to its
// end, having taken at least totalMs.
OneOf overranLine(const std::string& who, uint32_t limitMs, const std::string& advice, long totalMs,
                  long nativeMs);
// A frame stopped where the script went on after native calls of nativeMs.
OneOf frameStoppedAfterNativeTime(const char* where, int line, long nativeMs);
// A frame stopped in script code, which then went on to native calls of
// nativeMs: its line gives the time it ended after, and that share.
OneOf frameStoppedThenNativeTime(const char* where, int line, long nativeMs);
// The place line that follows every exception's.
Line exceptionAt(const char* where, int line, const std::string& file = "main.cpp");
// Every time the log gives, by its clock, is at most what the frame took.
void expectTimesWithin(const std::string& log, double cpuMs, double wallMs);
Line frameException(const char* what);
// The exception line of init, quit, global initialisers and the engine's own calls.
Line exception(const char* what);
// The engine's own line on a global variable whose initialiser failed.
Line globalFailedLine(const char* variable, int line, int column);
