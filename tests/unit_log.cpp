// The log: levels, prefixes, formatting limits, the saved-lines ring, the
// shared format buffer and the fatal assertion handler.
#include <gtest/gtest.h>
#include <signal.h>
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

TEST(Log, PlainTextIsNotAFormatAndFormattedTextIsCut)
{
    EXPECT_EQ(CaptureStdout([] { Log_Info("100% %s"); }), "100% %s");
    std::string long300(300, 'x');
    std::string out = CaptureStdout([&] { Log_InfoF("%s", long300.c_str()); });
    EXPECT_EQ(out, std::string(255, 'x'));
    EXPECT_EQ(std::string(vorn_GetLogBuffer()), std::string(255, 'x'));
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
