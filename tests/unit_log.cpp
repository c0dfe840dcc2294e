// The log: levels, prefixes, formatting limits, the saved-lines ring, the
// shared format buffer and the fatal assertion handler.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testsupport.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-console.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-util.h"

static std::string logAll()
{
    return CaptureStdout([] {
        Log_Info("i\n");
        Log_Warning("w\n");
        Log_Error("e\n");
    });
}

TEST(Log, LevelsFilterKindsAndPrefixesAreColoured)
{
    EXPECT_EQ(logAll(), "i\n\33[36m[Warning] \33[0mw\n\33[35m[Error] \33[0me\n");
    Log_SetLevel(2);
    EXPECT_EQ(logAll(), "i\n\33[36m[Warning] \33[0mw\n");
    Log_SetLevel(1);
    EXPECT_EQ(logAll(), "i\n");
    Log_SetLevel(0);
    EXPECT_EQ(logAll(), "");
    Log_SetLevel(4);
}

// The formatted calls are filtered like the plain ones, at every level.
TEST(Log, FormattedKindsObeyTheLevelAsThePlainOnesDo)
{
    struct Case
    {
        int32_t level;
        const char* shown;
    } cases[] = {
        {4, "i1\n\33[36m[Warning] \33[0mw2\n\33[35m[Error] \33[0me3\n"},
        {3, "i1\n\33[36m[Warning] \33[0mw2\n\33[35m[Error] \33[0me3\n"},
        {2, "i1\n\33[36m[Warning] \33[0mw2\n"},
        {1, "i1\n"},
        {0, ""},
        {-5, ""},
    };
    for (const Case& c : cases)
    {
        Log_SetLevel(c.level);
        std::string out = CaptureStdout([] {
            Log_InfoF("i%d\n", 1);
            Log_WarningF("w%d\n", 2);
            Log_ErrorF("e%d\n", 3);
        });
        EXPECT_EQ(out, c.shown) << "level " << c.level;
    }
    Log_SetLevel(4);
}

TEST(Log, PlainTextIsNotAFormatAndFormattedTextIsCut)
{
    EXPECT_EQ(CaptureStdout([] { Log_Info("100% %s"); }), "100% %s");
    std::string long300(300, 'x');
    std::string out = CaptureStdout([&] { Log_InfoF("%s", long300.c_str()); });
    EXPECT_EQ(out, std::string(255, 'x'));
    EXPECT_EQ(std::string(vorn_GetLogBuffer()), std::string(255, 'x'));
}

static std::string times(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += piece;
    return text;
}

// A formatted message cut to 255 characters keeps its line end, whether the
// format or its last argument holds it, and cuts no character in two.
TEST(Log, CutFormattedLinesKeepTheirEndAndWholeCharacters)
{
    struct Row
    {
        const char* what;
        const char* format;
        std::string argument, shown;
    };
    const Row rows[] = {
        {"300 characters", "%s", std::string(300, 'x'), std::string(255, 'x')},
        {"300 characters and a line end", "%s\n", std::string(300, 'x'), std::string(254, 'x') + "\n"},
        {"a line end in the argument", "%s", std::string(299, 'x') + "\n", std::string(254, 'x') + "\n"},
        {"a line end in the argument, more after it", "%s\n%s", std::string(299, 'x'),
         std::string(254, 'x') + "\n"},
        {"255 characters with their line end fit", "%s", std::string(254, 'x') + "\n",
         std::string(254, 'x') + "\n"},
        {"256 characters with their line end", "%s", std::string(255, 'x') + "\n",
         std::string(254, 'x') + "\n"},
        {"a two-byte character across the cut", "%s", times("\xc3\xa9", 150), times("\xc3\xa9", 127)},
        {"a two-byte character across the cut before the line end", "x%s\n", times("\xc3\xa9", 150),
         "x" + times("\xc3\xa9", 126) + "\n"},
        {"a three-byte character across the cut before the line end", "%s\n", times("\xe3\x82\xa2", 100),
         times("\xe3\x82\xa2", 84) + "\n"},
        {"a four-byte character across the cut", "xx%s", times("\xf0\x9f\x98\x80", 70),
         "xx" + times("\xf0\x9f\x98\x80", 63)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string out = CaptureStdout([&] { Log_InfoF(row.format, row.argument.c_str(), ""); });
        EXPECT_EQ(out, row.shown);
        EXPECT_EQ(std::string(vorn_GetLogBuffer()), row.shown);
        EXPECT_TRUE(IsWholeUtf8(out));
    }
}

TEST(Log, FormatBufferIsSharedAndCut)
{
    char* first = vorn_BufferPrintf("%d-%s", 7, "a");
    EXPECT_STREQ(first, "7-a");
    char* second = vorn_BufferPrintf("%s", std::string(300, 'y').c_str());
    EXPECT_EQ(first, second);
    EXPECT_EQ(second, vorn_GetPrintfBuffer());
    EXPECT_EQ(std::string(second), std::string(255, 'y'));
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(Console_Printf(37, "n=%d", 5), 12); }), "\33[37mn=5\33[0m");
}

// One test owns the ring: it is process-wide and cannot be turned off.
TEST(Log, RingWrapsAndGettersStayInRange)
{
    EXPECT_STREQ(Log_GetLine(0), "");
    EXPECT_STREQ(Log_GetLastLine(1), "");
    CaptureStdout([] {
        Log_SaveLines(4);
        for (int i = 1; i <= 5; i++)
            Log_InfoF("m%d\n", i);
        Log_SetLevel(2);
        Log_Error("hidden\n");
        Log_SetLevel(4);
    });
    EXPECT_STREQ(Log_GetLine(0), "m5\n");
    EXPECT_STREQ(Log_GetLine(1), "m2\n");
    EXPECT_STREQ(Log_GetLine(4), "m5\n");
    EXPECT_EQ(Log_GetLineIndex(), 1);
    EXPECT_STREQ(Log_GetLastLine(1), "m5\n");
    EXPECT_STREQ(Log_GetLastLine(3), "m5\n");
    EXPECT_STREQ(Log_GetLastLine(0), "m2\n");
    // Out-of-contract arguments answer a real slot, never a wild read.
    EXPECT_STREQ(Log_GetLine(-3), "");
    EXPECT_NE(Log_GetLastLine(-100), nullptr);
    Log_ResetLineIndexTo(-1);
    Log_ResetLineIndexTo(4);
    EXPECT_EQ(Log_GetLineIndex(), 1);
    Log_ResetLineIndexTo(3);
    EXPECT_EQ(Log_GetLineIndex(), 3);
    // The saved copy holds neither prefix nor escape codes.
    CaptureStdout([] { Log_Warning("warn\n"); });
    EXPECT_STREQ(Log_GetLine(3), "warn\n");
    // A saved copy of a line longer than its slot keeps its end and whole
    // characters, as a cut formatted line does.
    const std::string longLine = std::string(201, 'w') + times("\xc3\xa9", 50) + "\n";
    CaptureStdout([&] { Log_Warning(longLine.c_str()); });
    EXPECT_EQ(std::string(Log_GetLine(0)), std::string(201, 'w') + times("\xc3\xa9", 26) + "\n");
    // Counts outside 1..256 are clamped instead of overrunning the table.
    CaptureStdout([] { Log_SaveLines(1000); });
    for (int i = 0; i < 300; i++)
        CaptureStdout([&] { Log_InfoF("x%d\n", i); });
    EXPECT_STREQ(Log_GetLastLine(1), "x299\n");
    CaptureStdout([] { Log_SaveLines(0); });
    CaptureStdout([] { Log_Info("one\n"); });
    EXPECT_STREQ(Log_GetLine(7), "one\n");
}

TEST(Assert, PrintsWaitsForEnterAndAborts)
{
    ChildResult r = RunInChild([] { AssertFunctionPrint("f", 7, "boom"); }, "\n");
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, "Assert failed! f:7:boom\nPress enter to proceed to assert handler\n");
    EXPECT_NE(r.err.find("false"), std::string::npos);

    r = RunInChild([] { AssertFunctionPrintf("g", 9, "n=%d", 3); });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, "Assert failed! g:9:n=3\nPress enter to proceed to assert handler\n");
}

TEST(Assert, ByteReverserRefusesMoreThanEight)
{
    uint8_t bytes[9] = {1, 2, 3, 4};
    RevBytes(bytes, 4);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 1);
    RevBytes(bytes, 0);
    EXPECT_EQ(bytes[0], 4);
    ChildResult r = RunInChild([&] { RevBytes(bytes, 9); });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.out.find("source/cross/vorn-util.cpp:"), std::string::npos);
    EXPECT_NE(r.out.find("Cannot reverse more than 8 bytes"), std::string::npos);
}

// The log read through a pipe from a program of its own: stdout is a pipe
// from the program's first instruction, as under tee or an IDE.
static const char ChildFlag[] = "--log-child";
static const int CuedLines = 4;
static const int LinesBeforeKill = 40;

// Logs one line per byte read from standard input; after the last cue it
// logs a burst, says so on standard error (unbuffered) and waits to be
// killed.
static int logChild()
{
    for (int i = 0; i < CuedLines; i++)
    {
        if (getchar() == EOF)
            return 1;
        if (i == 0)
            Log_InfoF("cued %d\n", i);
        else if (i == 1)
            Log_Warning("cued 1\n");
        else if (i == 2)
            Log_ErrorF("cued %d\n", i);
        else
        {
            Log_Info("cued ");
            Log_Info("3 in two calls\n");
        }
    }
    for (int i = 0; i < LinesBeforeKill; i++)
        Log_InfoF("before the kill %d\n", i);
    fputs("burst logged\n", stderr);
    for (;;)
        pause();
}

// Reads from fd until text holds want or the deadline passes.
static bool readUntil(int fd, std::string* text, const std::string& want, int timeoutMs)
{
    while (text->find(want) == std::string::npos)
    {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        text->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

static std::string selfPath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(LogPipe, EachLineArrivesWhenLoggedAndSurvivesAKill)
{
    // A child that died early must fail the test, not end it by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    std::string self = selfPath();
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execl(self.c_str(), self.c_str(), ChildFlag, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    const char* expected[] = {"cued 0\n", "\33[36m[Warning] \33[0mcued 1\n", "\33[35m[Error] \33[0mcued 2\n",
                              "cued 3 in two calls\n"};
    std::string text;
    bool waiting = true;
    for (int i = 0; i < CuedLines; i++)
    {
        ASSERT_EQ(write(in[1], "x", 1), 1);
        // Generous: the child only has to log one line, but the machine may
        // be loaded. After a miss the rest are cued without waiting, so that
        // the kill is still tested.
        if (waiting && !readUntil(out[0], &text, expected[i], 10000))
        {
            ADD_FAILURE() << "line " << i << " not out while the program runs; so far:\n" << text;
            waiting = false;
        }
    }
    std::string said;
    EXPECT_TRUE(readUntil(err[0], &said, "burst logged\n", 10000)) << said;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::string last = "before the kill " + std::to_string(LinesBeforeKill - 1) + "\n";
    readUntil(out[0], &text, last, 1000);
    std::string missing;
    for (int i = 0; i < LinesBeforeKill; i++)
        if (text.find("before the kill " + std::to_string(i) + "\n") == std::string::npos)
            missing += " " + std::to_string(i);
    EXPECT_EQ(missing, "") << "lines lost to the kill";
    close(in[1]);
    close(out[0]);
    close(err[0]);
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], ChildFlag) == 0)
        return logChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
