// Script host tests: the guard's report lines as regular expressions.
#include "scriptreport.h"
#include "cross/vorn-scriptguard.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <regex>

// Every report line begins with this prefix, "[Error] " wrapped in terminal colour escapes.
const std::string Error = "\x1b[35m[Error] \x1b[0m";

std::string escaped(const std::string& text)
{
    // Matches each regex metacharacter; "$&" puts the match back after a backslash, so "a.b(c)"
    // becomes "a\.b\(c\)".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

Line exactly(const std::string& text)
{
    // Zero bounds: a line with no captured time passes any time check.
    return {escaped(text), 0, 0};
}

// The times a matched line gives hold the line's bounds.
static bool timesHold(const std::smatch& match, const Line& line)
{
    // Group 1 is the call's total time; 280 against a minMs of 300 fails, and a pattern without
    // that group skips the check.
    if (match.size() >= 2 && match[1].matched && std::stol(match[1]) < line.minMs)
        return false;
    // Without a second group, only the first bound applies.
    if (match.size() < 3 || !match[2].matched)
        return true;
    long totalMs = std::stol(match[1]), nativeMs = std::stol(match[2]);
    // The native share must reach minNativeMs yet not exceed the total it is part of.
    return nativeMs >= line.minNativeMs && nativeMs <= totalMs;
}

int countOfAny(const std::string& text, const OneOf& lines)
{
    int count = 0;
    for (const Line& line : lines)
    {
        // Each line of the OneOf is searched separately and matches are found left to right
        // without overlap, so a text matching two of its lines counts twice.
        std::regex re(line.pattern);
        for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i)
            count += timesHold(*i, line);
    }
    return count;
}

OneOf either(const OneOf& one, const OneOf& other)
{
    // The result keeps one's lines first, then other's.
    OneOf both = one;
    both.insert(both.end(), other.begin(), other.end());
    return both;
}

void expectReports(const std::string& log, const std::vector<OneOf>& reports)
{
    for (const OneOf& report : reports)
    {
        int times = 0;
        // Reports are the same when their first patterns are; a report listed twice must be found
        // twice.
        for (const OneOf& same : reports)
            times += same[0].pattern == report[0].pattern;
        // report[0] is read, so every OneOf must have at least one line.
        EXPECT_EQ(countOfAny(log, report), times) << report[0].pattern << log;
    }
    // The number of "[Error]" the log holds must equal the count of listed reports, so any
    // unlisted error line fails the test.
    EXPECT_EQ(CountOf(log, "[Error]"), static_cast<int>(reports.size())) << log;
}

void expectReports(const std::string& log, const std::vector<Line>& reports)
{
    std::vector<OneOf> each;
    for (const Line& report : reports)
        each.push_back({report});
    expectReports(log, each);
}

// What a stop after time in native functions adds to its line.
static const char* const NativeTail =
    ", the first place it could be stopped: \\d+ ms of that went into native functions[^\n]*\n";

static std::string stopHead(const std::string& who)
{
    return escaped(Error + who + " was stopped after ");
}

static std::string stopPlace(const char* where, int line, const std::string& file)
{
    return escaped(", in '" + std::string(where) + "' at " + file + ":" + std::to_string(line));
}

static std::string plainStopTail(void)
{
    return escaped(". Please correct the code and try again.\n");
}

std::string runawayTail(bool shareSaid)
{
    // When shareSaid is false the share sits in an optional non-capturing group, so a line with or
    // without it matches; either way its time stays the second group.
    return std::string(shareSaid ? "" : "(?:") + ": (\\d+) ms of that went into native functions" +
           (shareSaid ? "" : ")?") + plainStopTail();
}

Line wallClockStopLine(const std::string& who, uint32_t limitMs, const char* where, int line,
                       const std::string& file)
{
    // Accepts either ending; its minimum is WallClockLimits times the limit, WallClockLimits × 300
    // for a frame.
    return {stopHead(who) + "(\\d+) ms of wall-clock time" + stopPlace(where, line, file) +
                "(?:" + runawayTail(false) + "|" + NativeTail + ")",
            WallClockLimits * limitMs, 0};
}

OneOf frameStoppedBesideNativeTime(const char* where, int line, bool shareSaid)
{
    std::string place = stopPlace(where, line, "main.cpp");
    // The CPU-time line must show at least FrameLimitMs, 300; the wall-clock line at least
    // WallClockLimits × 300.
    return {{stopHead(Frame) + "running for (\\d+) ms" + place + runawayTail(shareSaid), FrameLimitMs, 0},
            {stopHead(Frame) + "(\\d+) ms of wall-clock time" + place + runawayTail(shareSaid),
             WallClockLimits * FrameLimitMs, 0}};
}

OneOf stoppedLine(const std::string& who, uint32_t limitMs, const char* where, int line,
                  const std::string& file)
{
    // The CPU-time line's minimum is the limit itself, 500 for Init.
    return {{stopHead(who) + "running for (\\d+) ms" + stopPlace(where, line, file) + plainStopTail(),
             limitMs, 0},
            wallClockStopLine(who, limitMs, where, line, file)};
}

OneOf frameStopped(const char* where, int line, const std::string& file)
{
    return stoppedLine(Frame, FrameLimitMs, where, line, file);
}

std::string frameAdvice(void)
{
    // The advice quotes the test limit, so it reads "(now 300 ms)".
    return "Load assets in angelscript_init, or raise the host's frameLimitMs (now " +
           std::to_string(FrameLimitMs) + " ms).";
}

std::string nativeShare(const std::string& advice)
{
    // The native time is captured, becoming the second group when it follows a total.
    return "(\\d+)" +
           escaped(" ms of that went into native functions, which cannot be cut short. " + advice + "\n");
}

OneOf ranToItsEnd(const std::string& who, uint32_t limitMs, const std::string& tail, long minMs,
                  long minSecondMs)
{
    // Both lines share the tail; the CPU line states limitMs, and the wall-clock line states
    // WallClockLimits times it.
    std::string head = escaped(Error + who + " ran to its end after ");
    return {{head + "running for (\\d+) ms" +
                 escaped(", past its limit of " + std::to_string(limitMs) + " ms") + tail,
             minMs, minSecondMs},
            {head + "(\\d+) ms of wall-clock time" +
                 escaped(", past its limit of " + std::to_string(WallClockLimits * limitMs) +
                         " ms of wall-clock time") +
                 tail,
             minMs, minSecondMs}};
}

OneOf overranLine(const std::string& who, uint32_t limitMs, const std::string& advice, long totalMs,
                  long nativeMs)
{
    // Bounds are lowered by LookLateMs since times count from the guard's first look: totalMs 400
    // and nativeMs 350 require at least 250 and 200.
    return ranToItsEnd(who, limitMs, ": " + nativeShare(advice), totalMs - LookLateMs, nativeMs - LookLateMs);
}

OneOf frameStoppedAfterNativeTime(const char* where, int line, long nativeMs)
{
    std::string head = escaped(Error + Frame + " was stopped after ");
    std::string tail = escaped(", in '" + std::string(where) + "' at main.cpp:" + std::to_string(line) +
                               ", the first place it could be stopped: ") +
                       nativeShare(frameAdvice());
    // The total is group 1 and must also reach the lowered native time, since it includes it.
    return {{head + "running for (\\d+) ms" + tail, nativeMs - LookLateMs, nativeMs - LookLateMs},
            {head + "(\\d+) ms of wall-clock time" + tail, nativeMs - LookLateMs, nativeMs - LookLateMs}};
}

OneOf frameStoppedThenNativeTime(const char* where, int line, long nativeMs)
{
    std::string place =
        stopPlace(where, line, "main.cpp") + escaped(". Please correct the code and try again.");
    std::string after =
        "(\\d+) ms after the stop went into native functions, which cannot be cut short" + escaped(".\n");
    // The stop time is not captured, so group 1 is the end time and group 2 the time after the
    // stop; nativeMs 400 needs at least 300 + 400 − 150 = 550 and 250.
    long minMs = FrameLimitMs + nativeMs - LookLateMs, minNativeMs = nativeMs - LookLateMs;
    return {
        {stopHead(Frame) + "running for \\d+ ms" + place + " It ended after running for (\\d+) ms: " + after,
         minMs, minNativeMs},
        {stopHead(Frame) + "\\d+ ms of wall-clock time" + place +
             " It ended after (\\d+) ms of wall-clock time: " + after,
         minMs, minNativeMs}};
}

Line exceptionAt(const char* where, int line, const std::string& file)
{
    // The place line for an exception, matched as literal text.
    return exactly(Error + "in '" + where + "' at " + file + ":" + std::to_string(line) + "\n");
}

void expectTimesWithin(const std::string& log, double cpuMs, double wallMs)
{
    static const std::regex cpu("running for (\\d+) ms");
    static const std::regex wall("(\\d+) ms of wall-clock time,");
    // Each logged time may exceed the measured one by 1 ms at most.
    for (std::sregex_iterator i(log.begin(), log.end(), cpu), end; i != end; ++i)
        EXPECT_LE(std::stol((*i)[1]), cpuMs + 1) << log;
    // The trailing comma limits matches to the elapsed time, leaving out the "limit of … ms of
    // wall-clock time" figure.
    for (std::sregex_iterator i(log.begin(), log.end(), wall), end; i != end; ++i)
        EXPECT_LE(std::stol((*i)[1]), wallMs + 1) << log;
}

Line frameException(const char* what)
{
    return exactly(Error + "An exception '" + what +
                   "' occurred when running angelscript function. Please correct the code and try again.\n");
}

Line exception(const char* what)
{
    return exactly(Error + "An exception '" + what + "' occurred. Please correct the code and try again.\n");
}

Line globalFailedLine(const char* variable, int line, int column)
{
    return exactly(Error + "main.cpp:" + std::to_string(line) + ":" + std::to_string(column) +
                   " Failed to initialize global variable '" + variable + "'\n");
}
