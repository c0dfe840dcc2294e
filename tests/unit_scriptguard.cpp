// The script guard through a running host: script code saved into it that
// fails or never returns ends once, wherever it stands, and is reported; the
// reports tell who spent a call's time (script code, native functions, the
// engine's own work) and say each exception no catch of the script
// receives; slow frames and frames paused from outside are no runaways.
// Apart from the host: the contexts the guard lends the engine.
#include "clocks.h"
#include "cross/vorn-scriptguard.h"
#include "cross/vorn-threadclock.h"
#include "scriptglobal.h"
#include "scripthost.h"
#include "scriptreport.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

typedef ScriptHostTest ScriptGuard;

// Far more than any of these rows takes, even in the sanitizer build on a
// loaded machine.
static const unsigned FreezeSeconds = 60;

static const std::string Noted = "int count = 0;\n"
                                 "class Noted { int x; ~Noted() { count++; } }\n";
static const std::string Stuck = "int count = 0;\n"
                                 "class Stuck { ~Stuck() { count++; for (;;) {} } }\n";
static const std::string Compared = "int count = 0;\n"
                                    "class K { int v; int opCmp(const K&in o) const { return v - o.v; } "
                                    "bool opEquals(const K&in o) const { return v == o.v; } }\n";

// A frame that calls an array method on objects in an endless loop.
static std::string loopAround(const char* call)
{
    return Compared +
           "void angelscript_init() {}\n"
           "void angelscript_frame(float deltatime) {\n"
           "    array<K> a(50);\n"
           "    for (uint i = 0; i < a.length(); i++) a[i].v = 50 - i;\n"
           "    while (true) { " +
           call +
           "; count++; }\n"
           "}\n"
           "void angelscript_quit() {}\n";
}

// A native function that raises an exception whose message has about the
// given length, its start and end marked, made of one of four fillers: one,
// two and three bytes long, and a control code.
static void raiseLong(unsigned length, unsigned filler)
{
    static const char* const fillers[] = {"x", "\xc3\xa9", "\xe3\x82\xa2", "\x01"};
    std::string message = "BEGIN";
    while (message.size() + strlen(fillers[filler]) + 3 <= length)
        message += fillers[filler];
    AngelScript::asGetActiveContext()->SetException((message + "END").c_str());
}

// Script code that fails or never returns, wherever it stands, saved into
// the running game, each time followed by a save of good code. For each:
// one report (a stop reached in an array's call back into the script may
// land there or in the loop around it), the globals as the call left them
// (a held object's destructor ran once; after a stop, no further loop or
// call of that call ran), at most two limits and a second of CPU time for
// the frame that ended it, the next frame, and the next save running as
// usual. A crash or freeze fails the test program.
TEST_F(ScriptGuard, ScriptCodeThatFailsOrNeverReturnsEndsOnceWhereverItStands)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void sleepMs(int)", AngelScript::asFunctionPtr(sleepMs), AngelScript::asCALL_CDECL),
              0);
    registerBurnCpuMs();
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction("void raiseLong(uint, uint)",
                                                         AngelScript::asFunctionPtr(raiseLong),
                                                         AngelScript::asCALL_CDECL),
              0);
    writeFile(dir + "a/util.cpp", "int fromA() { int z = 0; return 1 / z; }\nvoid spinA() { for (;;) {} }\n",
              true);
    writeFile(dir + "b/util.cpp", "int fromB() { int z = 0; return 1 / z; }\nvoid spinB() { for (;;) {} }\n",
              true);
    settle();
    frame();
    host->frameLimitMs = FrameLimitMs;
    host->initLimitMs = InitLimitMs;
    const std::string frameLimit = std::to_string(FrameLimitMs);
    const std::string longName = "startOf" + std::string(986, 'x') + "endOfIt";
    const std::string longNameKept = "startOfx+\\.\\.\\.x+endOfIt";
    struct Row
    {
        const char* what;
        std::string text;
        std::vector<OneOf> reports; // each once, and no other error
        std::vector<std::pair<const char*, int>> globals;
        bool everyFrame; // the next frame meets the fault again
    };
    const Row rows[] = {
        {"endless loop in frame",
         "int spins = 0;\n"
         "void spin() { for (;;) spins++; }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { spin(); }\n"
         "void angelscript_quit() {}\n",
         {frameStopped("void spin()", 2)},
         {},
         true},
        {"endless loop in init",
         withInit("", "    while (true) {}"),
         {stoppedLine(Init, InitLimitMs, "void angelscript_init()", 2)},
         {},
         false},
        {"endless recursion",
         "int dive(int depth) { return dive(depth + 1) + 1; }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { dive(0); }\n"
         "void angelscript_quit() {}\n",
         {{frameException("Stack overflow")}, {exceptionAt("int dive(int depth)", 1)}},
         {},
         true},
        {"endless recursion of a function without locals",
         "void dive() { dive(); }\n"
         "void angelscript_init() {}\n"
         "void angelscript_frame(float deltatime) { dive(); }\n"
         "void angelscript_quit() {}\n",
         {{frameException("Stack overflow")}, {exceptionAt("void dive()", 1)}},
         {},
         true},
        {"endless loop that waits rather than runs",
         withFrame("", "    while (true) sleepMs(10);"),
         {{{escaped(Error + Frame + " was stopped after ") + "(\\d+)" +
                escaped(
                    " ms of wall-clock time, in 'void angelscript_frame(float deltatime)' at main.cpp:3") +
                runawayTail(false),
            WallClockLimits * FrameLimitMs, 0}}},
         {},
         true},
        // The clean-up after the stopped frame runs under the frame's limit.
        {"stop in frame while an object whose destructor spends its time in a native call is held",
         withFrame("int count = 0;\n"
                   "class Slow { ~Slow() { count++; burnCpuMs(" +
                       std::to_string(2 * FrameLimitMs) + "); } }\n",
                   "    Slow s; while (true) {}"),
         {frameStopped("void angelscript_frame(float deltatime)", 5),
          overranLine(Destruction, FrameLimitMs, "Raise the host's frameLimitMs (now " + frameLimit + " ms).",
                      2 * FrameLimitMs, 2 * FrameLimitMs)},
         {{"count", 1}},
         true},
        {"endless recursion through a class's constructor",
         withFrame("class K { K@ k = K(); }\n", "    K k;"),
         {{frameException("Stack overflow")}, {exceptionAt("K::K()", 1)}},
         {},
         true},
        {"exception in frame while an object with a destructor is held",
         withFrame(Noted, "    Noted n; Noted@ none; none.x = 1;"),
         {{frameException("Null pointer access")},
          {exceptionAt("void angelscript_frame(float deltatime)", 5)}},
         {{"count", 1}},
         true},
        {"stop in frame while an object with a destructor is held",
         withFrame(Noted, "    Noted n; while (true) {}"),
         {frameStopped("void angelscript_frame(float deltatime)", 5)},
         {{"count", 1}},
         true},
        {"stop in frame while an object whose destructor never returns is held",
         withFrame(Stuck, "    Stuck s; while (true) {}"),
         {frameStopped("void angelscript_frame(float deltatime)", 5),
          stoppedLine(Destruction, FrameLimitMs, "Stuck::~Stuck()", 2)},
         {{"count", 1}},
         true},
        {"exception in a destructor of an object that goes as the frame ends",
         withFrame("int count = 0;\n"
                   "class Noted { int x; }\n"
                   "class Holder { ~Holder() { count++; Noted@ none; none.x = 1; count += 100; } }\n",
                   "    Holder h;"),
         {{frameException("Null pointer access")}, {exceptionAt("Holder::~Holder()", 3)}},
         {{"count", 1}},
         true},
        {"exception in init while an object with a destructor is held",
         withInit(Noted, "    Noted n; Noted@ none; none.x = 1;"),
         {{exception("Null pointer access")}, {exceptionAt("void angelscript_init()", 4)}},
         {{"count", 1}},
         false},
        {"stop in init while an object with a destructor is held",
         withInit(Noted, "    Noted n; while (true) {}"),
         {stoppedLine(Init, InitLimitMs, "void angelscript_init()", 4)},
         {{"count", 1}},
         false},
        {"exception in a global initializer while an object with a destructor is held",
         Noted +
             "int fail() { Noted n; Noted@ none; none.x = 1; return 0; }\n"
             "int value = fail();\n" +
             EntryPoints,
         {{exception("Null pointer access")},
          {exceptionAt("int fail()", 3)},
          {globalFailedLine("value", 4, 5)}},
         {{"count", 1}},
         false},
        {"stop in a global initializer while an object with a destructor is held",
         Noted +
             "int spin() { Noted n; for (;;) {} return 0; }\n"
             "int value = spin();\n" +
             EntryPoints,
         {stoppedLine(Globals, InitLimitMs, "int spin()", 3), {globalFailedLine("value", 4, 5)}},
         {{"count", 1}},
         false},
        {"sortAsc in an endless loop",
         loopAround("a.sortAsc()"),
         {either(frameStopped("int K::opCmp(const K&in o) const", 2),
                 frameStopped("void angelscript_frame(float deltatime)", 7))},
         {},
         true},
        {"sortDesc in an endless loop",
         loopAround("a.sortDesc()"),
         {either(frameStopped("int K::opCmp(const K&in o) const", 2),
                 frameStopped("void angelscript_frame(float deltatime)", 7))},
         {},
         true},
        {"find in an endless loop",
         loopAround("a.find(a[49])"),
         {either(frameStopped("bool K::opEquals(const K&in o) const", 2),
                 frameStopped("void angelscript_frame(float deltatime)", 7))},
         {},
         true},
        {"== with an opEquals that never returns",
         withFrame("int count = 0;\n"
                   "class K { bool opEquals(const K&in o) const { while (true) {} return true; } }\n",
                   "    array<K> a(5), b(5);\n"
                   "    if (a == b) count++;\n"
                   "    count += 100;"),
         {frameStopped("bool K::opEquals(const K&in o) const", 2)},
         {{"count", 0}},
         true},
        {"sort with a callback that never returns",
         withFrame("int count = 0;\n"
                   "bool less(const int&in x, const int&in y) { while (true) {} return x < y; }\n",
                   "    array<int> a = {3, 2, 1};\n"
                   "    a.sort(less);\n"
                   "    count++;"),
         {frameStopped("bool less(const int&in x, const int&in y)", 2)},
         {{"count", 0}},
         true},
        // The array goes on without the callback's answer: only the report says so.
        {"sort with a callback that fails",
         withFrame("int count = 0;\n"
                   "class Noted { int x; }\n"
                   "bool less(const int&in x, const int&in y) { Noted@ none; none.x = 1; return x < y; }\n",
                   "    array<int> a = {3, 2, 1};\n"
                   "    a.sort(less);\n"
                   "    count++;"),
         {{frameException("Null pointer access")},
          {exceptionAt("bool less(const int&in x, const int&in y)", 3)}},
         {{"count", 1}},
         true},
        {"20 destructors that never return, in a frame",
         withFrame(Stuck, "    array<Stuck> a(20);"),
         {frameStopped("Stuck::~Stuck()", 2)},
         {{"count", 1}},
         true},
        {"destructor that never returns, of an object that goes before more code",
         withFrame(Stuck + "void more() { count += 100; }\n", "    { Stuck stuck; }\n"
                                                              "    more();"),
         {frameStopped("Stuck::~Stuck()", 2)},
         {{"count", 1}},
         true},
        {"global initializer that never returns",
         "int spins = 0;\n"
         "int spin() { for (;;) spins++; return 0; }\n"
         "int value = spin();\n" +
             std::string(EntryPoints),
         {stoppedLine(Globals, InitLimitMs, "int spin()", 2), {globalFailedLine("value", 3, 5)}},
         {},
         false},
        // No loop or call to stop at: it ends, past its limit, and says so.
        {"straight-line native calls past the limit",
         withFrame("int count = 0;\n",
                   "    burnCpuMs(200); count++; burnCpuMs(200); count++; burnCpuMs(200); count++;\n"
                   "    burnCpuMs(200); count++; burnCpuMs(200); count++; burnCpuMs(200); count++;"),
         {overranLine(Frame, FrameLimitMs, frameAdvice(), 1200, 1200)},
         {{"count", 6}},
         true},
        {"one long native call, then a script function",
         withFrame("int count = 0;\n"
                   "void setUp() { count++; }\n",
                   "    burnCpuMs(1000);\n"
                   "    setUp();"),
         {frameStoppedAfterNativeTime("void setUp()", 2, 1000)},
         {{"count", 0}},
         true},
        {"exception in a global variable's own initializer",
         "int zero = 0;\n"
         "int v = 1 / zero;\n" +
             std::string(EntryPoints),
         {{exception("Divide by zero")},
          {exactly(Error + "in the initialiser of the global variable 'v' at main.cpp:2\n")},
          {globalFailedLine("v", 2, 5)}},
         {},
         false},
        // Longer than the engine's own line on it can hold.
        {"exception of a long message in a function a global variable's initializer calls",
         "int f() { raiseLong(1100, 0); return 1; }\n"
         "int v = f();\n" +
             std::string(EntryPoints),
         {{{escaped(Error + "An exception 'BEGIN") + "x+\\.\\.\\.x+" +
                escaped("END' occurred. Please correct the code and try again.\n"),
            0, 0}},
          {exceptionAt("int f()", 1)},
          {globalFailedLine("v", 2, 5)}},
         {},
         false},
        {"exception in the initializer of a global object after another",
         "int zero = 0;\n"
         "array<int> first = {1};\n"
         "array<int> second = {first[0] / zero};\n" +
             std::string(EntryPoints),
         {{exception("Divide by zero")},
          {exactly(Error + "in the initialiser of the global variable 'second' at main.cpp:3\n")},
          {globalFailedLine("second", 3, 12)}},
         {},
         false},
        {"exception in the initializer of a global variable with a long name",
         "int zero = 0;\n"
         "int " +
             longName + " = 1 / zero;\n" + std::string(EntryPoints),
         {{exception("Divide by zero")},
          {{escaped(Error + "in the initialiser of the global variable '") + longNameKept +
                escaped("' at main.cpp:2\n"),
            0, 0}},
          {{escaped(Error + "main.cpp:2:5 Failed to initialize global variable '") + longNameKept + "'\n", 0,
            0}}},
         {},
         false},
        // Files of one name in two folders are told apart by their paths.
        {"exception in an included file",
         "#include \"a/util.cpp\"\n"
         "#include \"b/util.cpp\"\n" +
             withFrame("", "    fromB();"),
         {{frameException("Divide by zero")}, {exceptionAt("int fromB()", 1, "b/util.cpp")}},
         {},
         true},
        {"endless loop in an included file",
         "#include \"a/util.cpp\"\n"
         "#include \"b/util.cpp\"\n" +
             withFrame("", "    spinA();"),
         {frameStopped("void spinA()", 2, "a/util.cpp")},
         {},
         true},
        // The engine goes on with the code around a destructor it ran once
        // the destructor has ended: up to that code's next loop or call.
        {"destructor that never returns, of an object that goes before plain statements",
         withFrame("int afterScope = 0;\n"
                   "int afterCall = 0;\n"
                   "class Tile { ~Tile() { while (true) {} } }\n"
                   "void mark() {}\n",
                   "    { Tile t; } afterScope = 1; mark(); afterCall = 1;"),
         {frameStopped("Tile::~Tile()", 3)},
         {{"afterScope", 1}, {"afterCall", 0}},
         true},
    };
    const double cpuBoundMs = 2 * InitLimitMs + 1000.0;
    auto expectRowSaid = [&](const Row& row)
    {
        expectReports(log, row.reports);
        EXPECT_LE(lastFrameCpuMs, cpuBoundMs) << log;
        expectTimesWithin(log, lastFrameCpuMs, lastFrameWallMs);
    };
    int version = 10;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        FreezeAlarm alarm(FreezeSeconds);
        log.clear();
        writeFile(mainFile, row.text);
        // Whatever the first errors are, they must be these reports.
        ASSERT_TRUE(framesUntil([&] { return CountOf(log, "[Error]") > 0; }, 120)) << log;
        expectRowSaid(row);
        for (const auto& global : row.globals)
            EXPECT_EQ(this->global(global.first), global.second) << global.first;
        // The next frame meets the fault again, or runs without a word.
        log.clear();
        frame();
        if (row.everyFrame)
            expectRowSaid(row);
        else
            EXPECT_EQ(log, "");
        saveRunsAgain(++version);
    }
}

static OneOf globalsStoppedAtStart(const char* where, int line)
{
    return stoppedLine(Globals, VORN_SCRIPT_INIT_LIMIT_MS, where, line);
}

// A script whose global initializer never returns, there when the game
// starts (so under the real init limit): the start ends, reports it, runs
// nothing, and a good save runs.
TEST_F(ScriptGuard, GlobalInitializerThatNeverReturnsAtStartIsStoppedAndTheNextSaveRuns)
{
    FreezeAlarm alarm(FreezeSeconds);
    vorn_DeinitAngelScript(host);
    host = nullptr;
    writeFile(mainFile, "int spins = 0;\n"
                        "int spin() { for (;;) spins++; return 0; }\n"
                        "int value = spin();\n" +
                            std::string(EntryPoints));
    log = CaptureStdout([&] { host = vorn_InitAngelScript(mainFile.c_str(), dir.c_str(), "reload"); });
    // What the host says once it has its engine; the handle API's own lines
    // on this program's missing asset manager come before.
    log = log.substr(log.find("AngelScript filetype read as"));
    EXPECT_EQ(countOfAny(log, globalsStoppedAtStart("int spin()", 2)), 1) << log;
    EXPECT_EQ(countOfAny(log, {globalFailedLine("value", 3, 5)}), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 2) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    EXPECT_EQ(host->frameFunction, nullptr);
    log.clear();
    vorn_RunAngelScriptInit(host);
    frame();
    EXPECT_EQ(log, "");
    EXPECT_EQ(CountOf(saveRunsAgain(50), "[Error]"), 0);
}

// Global objects whose destructors fail or never return: the engine runs
// them when the module goes, at the rebuild after a save and when the host
// ends, on contexts it is lent. The first stuck one is stopped, the others
// end at once: one report, and about one limit of CPU time for them all. A
// destructor that fails or is stopped while it holds an object of its own
// leaves that object on its context, to go as the context is taken back.
TEST_F(ScriptGuard, GlobalDestructorsThatFailOrNeverReturnAreReportedOnceAtARebuildAndAtTheEnd)
{
    registerBurnCpuMs();
    const std::string noted = "class Noted { int x; ~Noted() { count++; } }\n";
    struct Row
    {
        const char* what;
        std::string globals;
        std::vector<OneOf> reports; // each once, and no other error
        int limits;                 // of CPU time the destructors take
    };
    const Row rows[] = {
        {"20 in an array that never return",
         Stuck + "array<Stuck> stuck(20);\n",
         {stoppedLine(Destruction, InitLimitMs, "Stuck::~Stuck()", 2)},
         1},
        // Whichever order the engine takes, one that returns comes first.
        {"one that never returns between two that return",
         Stuck + "class Quick { ~Quick() { count++; } }\nQuick a;\nStuck b;\nQuick c;\n",
         {stoppedLine(Destruction, InitLimitMs, "Stuck::~Stuck()", 2)},
         1},
        {"one that fails while it holds an object",
         "int count = 0;\n" + noted +
             "class Fails { ~Fails() { Noted n; Noted@ none; none.x = 1; } }\n"
             "Fails fails;\n",
         {{exception("Null pointer access")}, {exceptionAt("Fails::~Fails()", 3)}},
         0},
        {"one stopped while it holds an object",
         "int count = 0;\n" + noted +
             "class Spins { ~Spins() { Noted n; for (;;) {} } }\n"
             "Spins spins;\n",
         {stoppedLine(Destruction, InitLimitMs, "Spins::~Spins()", 3)},
         1},
        // Whichever order the engine takes, most of the time is Slow's native call.
        {"one that spends its time in a native call, one that calls a function",
         "int count = 0;\nvoid tick() { count++; }\n"
         "class Slow { ~Slow() { burnCpuMs(" +
             std::to_string(2 * InitLimitMs) +
             "); } }\n"
             "class Quick { ~Quick() { tick(); } }\n"
             "Slow slow;\nQuick quick;\n",
         {either(
             overranLine(Destruction, InitLimitMs,
                         "Raise the host's initLimitMs (now " + std::to_string(InitLimitMs) + " ms).",
                         2 * InitLimitMs, 2 * InitLimitMs),
             {{escaped(Error + Destruction + " was stopped after ") + "running for (\\d+) ms" +
                   escaped(", in 'Quick::~Quick()' at main.cpp:4, the first place it could be stopped: ") +
                   nativeShare("Raise the host's initLimitMs (now " + std::to_string(InitLimitMs) + " ms)."),
               2 * InitLimitMs - LookLateMs, 2 * InitLimitMs - LookLateMs}})},
         2},
        // Apart, each is well under the limit: the time of the one's own
        // destruction inside its clean-up is counted once.
        {"one that fails after a while as it holds an object, then one that takes a little",
         "int count = 0;\n" + noted + "class Fails { ~Fails() { Noted n; burnCpuMs(" +
             std::to_string(InitLimitMs * 3 / 5) +
             "); Noted@ none; none.x = 1; } }\n"
             "class Later { ~Later() { for (int i = 0; i < 4; i++) burnCpuMs(" +
             std::to_string(InitLimitMs / 20) +
             "); count++; } }\n"
             "Fails fails;\nLater later;\n",
         {{exception("Null pointer access")}, {exceptionAt("Fails::~Fails()", 3)}},
         1},
        {"one that ends past the limit in a native function",
         "class Slow { ~Slow() { burnCpuMs(" + std::to_string(2 * InitLimitMs) + "); } }\nSlow slow;\n",
         {overranLine(Destruction, InitLimitMs,
                      "Raise the host's initLimitMs (now " + std::to_string(InitLimitMs) + " ms).",
                      2 * InitLimitMs, 2 * InitLimitMs)},
         2},
    };
    int version = 60;
    for (const Row& row : rows)
        for (bool atTheEnd : {false, true})
        {
            SCOPED_TRACE(std::string(row.what) + (atTheEnd ? ", at the end" : ", at a rebuild"));
            FreezeAlarm alarm(FreezeSeconds);
            // The rest is the rebuild's own work and a look's lateness.
            const double cpuBoundMs = row.limits * InitLimitMs + 2.0 * LookLateMs;
            if (host == nullptr)
            {
                writeFile(mainFile, script(++version));
                startHost(mainFile, dir);
                registerBurnCpuMs();
            }
            host->initLimitMs = InitLimitMs;
            writeFile(mainFile, row.globals + script(++version));
            ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
            frame();
            EXPECT_EQ(global("frameCount"), 2);
            log.clear();
            if (atTheEnd)
            {
                double start = threadCpuMs();
                log = CaptureStdout([&] { vorn_DeinitAngelScript(host); });
                EXPECT_LE(threadCpuMs() - start, cpuBoundMs);
                host = nullptr;
                expectReports(log, row.reports);
                continue;
            }
            std::string rebuildLog = saveRunsAgain(++version);
            expectReports(rebuildLog, row.reports);
            EXPECT_LE(rebuildCpuMs, cpuBoundMs);
        }
}

// Slow frames under the limit are no runaways: they run to their end, frame
// after frame. One waits on the wall clock, which never runs slower than the
// CPU time that the limit counts; the other uses its CPU time, taking longer
// on a loaded machine, but far less than the wall-clock bound.
TEST_F(ScriptGuard, FramesUnderTheLimitRunToTheirEnd)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "double wallClockMs()", AngelScript::asFunctionPtr(wallClockMs), AngelScript::asCALL_CDECL),
              0);
    registerBurnCpuMs();
    const std::string waits = "    double start = wallClockMs();\n"
                              "    while (wallClockMs() - start < " +
                              std::to_string(VORN_SCRIPT_FRAME_LIMIT_MS * 0.95) + ") {}\n";
    const std::string burns = "    burnCpuMs(" + std::to_string(VORN_SCRIPT_FRAME_LIMIT_MS * 0.3) + ");\n";
    int version = 30;
    for (const std::string& body : {waits, burns})
    {
        writeFile(mainFile, "int version = " + std::to_string(++version) +
                                ";\n"
                                "int finished = 0;\n"
                                "void angelscript_init() {}\n"
                                "void angelscript_frame(float deltatime) {\n" +
                                body +
                                "    finished++;\n"
                                "}\n"
                                "void angelscript_quit() {}\n");
        ASSERT_TRUE(framesUntil([&] { return global("version") == version && global("finished") >= 3; }, 120))
            << log;
    }
    EXPECT_EQ(log.find("[Error]"), std::string::npos) << log;
}

// A call that overruns inside a native function cannot be stopped there: it
// stops where the script goes on, at its next loop, is reported once, and the
// stop does not carry over to the calls after it.
TEST_F(ScriptGuard, OverrunInANativeFunctionStopsAtTheNextLoopAndOnlyThatCall)
{
    registerBurnCpuMs();
    host->frameLimitMs = FrameLimitMs;
    writeFile(mainFile, "int version = 40;\n"
                        "int frameCount = 0;\n"
                        "int after = 0;\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) {\n"
                        "    if (++frameCount > 1) return;\n"
                        "    burnCpuMs(" +
                            std::to_string(FrameLimitMs * 3) +
                            ");\n"
                            "    for (int i = 0; i < 3; i++) after++;\n"
                            "}\n"
                            "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 40; }, 120)) << log;
    EXPECT_EQ(countOfAny(log, frameStoppedAfterNativeTime("void angelscript_frame(float deltatime)", 8,
                                                          3 * FrameLimitMs)),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
    EXPECT_EQ(global("after"), 0);
    log.clear();
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_EQ(global("frameCount"), 4) << log;
    EXPECT_EQ(log, "");
}

// A game paused from outside in the middle of a frame (Ctrl-Z and fg, a
// debugger held at a breakpoint, however often and however briefly, or one
// that holds only the frame thread while the rest runs on): the time in
// which the frame thread could not run is no part of the frame's, which
// runs to its end unreported, with the CPU time it needs. The engine's own
// calls keep the same account: a destructor that the engine runs in the
// clean-up after a failed frame, under the frame's limit, runs to its end
// with only the frame's exception said. Each pattern holds the frame for
// longer than its five limits of wall-clock time.
// Holds a thread of the parent as a debugger in non-stop mode does at a
// breakpoint, in a child.
static void holdThread(pid_t thread, unsigned ms)
{
    if (ptrace(PTRACE_SEIZE, thread, 0, 0) != 0 || ptrace(PTRACE_INTERRUPT, thread, 0, 0) != 0)
        _exit(1);
    waitpid(thread, nullptr, __WALL);
    usleep(ms * 1000);
    ptrace(PTRACE_DETACH, thread, 0, 0);
}

TEST_F(ScriptGuard, CallsPausedFromOutsideRunToTheirEnd)
{
    registerBurnCpuMs();
    host->frameLimitMs = FrameLimitMs;
    writeFile(mainFile, "int version = 70;\n"
                        "int where = -1;\n"
                        "int finished = 0;\n"
                        "array<int> ints(1);\n"
                        "class Slow { ~Slow() { for (int i = 0; i < 50; i++) burnCpuMs(5); finished++; } }\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) {\n"
                        "    if (where == 0) { for (int i = 0; i < 50; i++) burnCpuMs(5); finished++; }\n"
                        "    if (where == 1) { Slow s; ints[5] = 1; }\n"
                        "}\n"
                        "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 70; }, 120)) << log;
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("reload");
    int* where = static_cast<int*>(scriptGlobal(module, "where"));
    enum Where
    {
        InTheFrame,
        InTheCleanUp, // after the frame failed: its exception is said
    };
    struct Pattern
    {
        const char* what;
        Where where;
        unsigned pauseMs, runMs, pauses;
        bool frameThreadOnly; // held by a debugger, the guard's thread running on
    };
    const Pattern patterns[] = {
        {"one long pause", InTheFrame, 2500, 0, 1, false},
        {"pauses shorter than a second, a tenth of a second apart", InTheFrame, 900, 100, 3, false},
        {"breakpoint hits a few milliseconds apart", InTheFrame, 1100, 5, 2, false},
        {"stopped 60 ms of every 65", InTheFrame, 60, 5, 70, false},
        {"the frame thread alone held", InTheFrame, 2000, 0, 1, true},
        {"one long pause", InTheCleanUp, 2000, 0, 1, false},
        {"the frame thread alone held", InTheCleanUp, 2000, 0, 1, true},
    };
    // The child holds its parent's thread: the parent lets it, where the
    // system lets only a debugger hold its own children.
    ASSERT_TRUE(prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0) == 0 || errno == EINVAL);
    pid_t frameThread = ThreadClock_OwnId();
    for (const Pattern& pattern : patterns)
    {
        SCOPED_TRACE(std::string(pattern.what) +
                     (pattern.where == InTheFrame ? ", in the frame" : ", in the clean-up"));
        *where = pattern.where;
        int finished = global("finished");
        log.clear();
        pid_t pauser = ForkTiedToParent();
        ASSERT_GE(pauser, 0);
        if (pauser == 0)
        {
            usleep(20 * 1000);
            for (unsigned i = 0; i < pattern.pauses; i++)
            {
                if (pattern.frameThreadOnly)
                    holdThread(frameThread, pattern.pauseMs);
                else
                {
                    kill(getppid(), SIGSTOP);
                    usleep(pattern.pauseMs * 1000);
                    kill(getppid(), SIGCONT);
                }
                usleep(pattern.runMs * 1000);
            }
            _exit(0);
        }
        frame();
        int status = 0;
        ASSERT_EQ(waitpid(pauser, &status, 0), pauser);
        EXPECT_EQ(status, 0) << "the child could not hold the frame thread";
        EXPECT_GE(lastFrameWallMs, WallClockLimits * FrameLimitMs) << "the frame was not paused";
        EXPECT_GE(lastFrameCpuMs, 250);
        EXPECT_EQ(global("finished"), finished + 1) << log;
        if (pattern.where == InTheFrame)
        {
            EXPECT_EQ(log, "");
        }
        else
        {
            EXPECT_EQ(CountOf(log, "[Error]"), 2) << log;
            EXPECT_TRUE(Contains(log, "'Index out of bounds'")) << log;
        }
    }
    *where = -1;
}

// Who spent a frame's time, script code or the native functions it called,
// told apart to within a look or two, and the script function that called
// them: the report blames the code that ran away, or says to move the
// native work out of the frame.
TEST_F(ScriptGuard, ReportsTellTheNativeTimeOfAFrameFromItsScriptTime)
{
    registerBurnCpuMs();
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "double cpuMs()", AngelScript::asFunctionPtr(threadCpuMs), AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void sleepMs(int)", AngelScript::asFunctionPtr(sleepMs), AngelScript::asCALL_CDECL),
              0);
    host->frameLimitMs = FrameLimitMs;
    // The script code beside the native calls, lines 1 to 11.
    const std::string helpers =
        "int n = 0;\n"
        "void spinMs(double ms) { double start = cpuMs(); while (cpuMs() - start < ms) n++; }\n"
        "void spin() { while (true) {} }\n"
        "void tick() { n++; }\n"
        "class Holder { ~Holder() { n++; } }\n"
        "class K { int v; int opCmp(const K&in o) const { return v - o.v; } }\n"
        "class V { int x; V opAdd(const V&in o) const { V r; r.x = x + o.x; return r; } }\n"
        "class Noted { int x; } class Stuck { ~Stuck() { for (;;) {} } }\n"
        "void load() { burnCpuMs(450); if (n < 0) for (int i = 0; i < 3; i++) tick(); }\n"
        "void f1() { burnCpuMs(20); } void f2() { burnCpuMs(20); } void f3() { burnCpuMs(20); } "
        "void f4() { burnCpuMs(20); } void f5() { burnCpuMs(20); } void f6() { burnCpuMs(20); } "
        "void f7() { burnCpuMs(20); } void f8() { burnCpuMs(20); }\n"
        "void f9() { burnCpuMs(600); }\n";
    const char* const frameDecl = "void angelscript_frame(float deltatime)";
    struct Row
    {
        const char* what;
        std::string body; // the frame's, from line 15
        OneOf report;
    };
    const Row rows[] = {
        {"script loops, a long native call, a short loop",
         "    spinMs(100);\n"
         "    burnCpuMs(400);\n"
         "    for (int i = 0; i < 10; i++) n++;",
         frameStoppedAfterNativeTime(frameDecl, 17, 400)},
        {"a long native call first, then a loop",
         "    burnCpuMs(500);\n"
         "    for (int i = 0; i < 10; i++) n++;",
         frameStoppedAfterNativeTime(frameDecl, 16, 500)},
        {"script loops past the limit, then a short native call",
         "    spinMs(280);\n"
         "    burnCpuMs(120);",
         ranToItsEnd(Frame, FrameLimitMs,
                     escaped(", with no loop or call after its limit to stop it at") + runawayTail(false),
                     400 - LookLateMs)},
        {"a long wait in a native call, then a loop",
         "    sleepMs(" + std::to_string(WallClockLimits * FrameLimitMs + 300) +
             ");\n"
             "    for (int i = 0; i < 10; i++) n++;",
         {{escaped(Error + Frame + " was stopped after ") + "(\\d+) ms of wall-clock time" +
               escaped(", in '" + std::string(frameDecl) +
                       "' at main.cpp:16, the first place it could be stopped: ") +
               nativeShare(frameAdvice()),
           WallClockLimits * FrameLimitMs, WallClockLimits * FrameLimitMs - LookLateMs}}},
        // The place of the stop is where the script went on, which is no
        // caller of the native call: the report names none.
        {"a long native call, then a script function that never returns", "    burnCpuMs(450); spin();",
         frameStoppedAfterNativeTime("void spin()", 3, 450)},
        {"a long native call while an object with a destructor is held", "    { Holder h; burnCpuMs(450); }",
         frameStoppedAfterNativeTime("Holder::~Holder()", 5, 450)},
        {"a long native call, then an array's sort", "    array<K> ks(3); burnCpuMs(450); ks.sortAsc();",
         frameStoppedAfterNativeTime("int K::opCmp(const K&in o) const", 6, 450)},
        // The stop lands in the engine's generated factory of V, which has
        // no line: the place is the script function nearest to it.
        {"a long native call, then an operator of a script class", "    V a, b; burnCpuMs(450); V c = a + b;",
         either(frameStoppedAfterNativeTime(frameDecl, 15, 450),
                frameStoppedAfterNativeTime("V V::opAdd(const V&in o) const", 7, 450))},
        {"a long native call in a function, then an endless loop", "    load(); while (true) {}",
         frameStoppedAfterNativeTime(frameDecl, 15, 450)},
        {"short native calls in eight functions, then a long one in a ninth",
         "    f1(); f2(); f3(); f4(); f5(); f6(); f7(); f8(); f9(); while (true) {}",
         frameStoppedAfterNativeTime(frameDecl, 15, 600)},
        {"a long native call in a try block whose catch takes an exception",
         "    try { Holder h; burnCpuMs(450); Noted@ q; q.x = 1; } catch {} while (true) {}",
         frameStoppedAfterNativeTime("Holder::~Holder()", 5, 450)},
        // Native calls shorter than half a limit are a loop that ran away,
        // however much of the time they took.
        {"three native calls under half a limit between script calls",
         "    burnCpuMs(140); tick(); burnCpuMs(140); tick(); burnCpuMs(140); tick(); while (true) {}",
         frameStoppedBesideNativeTime("void tick()", 4, true)},
        {"an endless loop of native waits under half of five limits", "    while (true) sleepMs(200);",
         frameStoppedBesideNativeTime(frameDecl, 15, true)},
        {"a loop of short native calls", "    while (true) burnCpuMs(20);",
         frameStoppedBesideNativeTime(frameDecl, 15, false)},
        // Half a limit or more is a load, though no call took a whole one.
        {"native calls between half a limit and a limit", "    for (int i = 0; i < 5; i++) burnCpuMs(280);",
         frameStoppedAfterNativeTime(frameDecl, 15, 280)},
        // Waits longer than a look's period: a look falls in each, and what
        // follows one is counted whole, to the millisecond.
        {"script code just under the limit, then a native call of more than half a limit",
         "    sleepMs(100); spinMs(290); burnCpuMs(230); while (true) {}",
         frameStoppedBesideNativeTime(frameDecl, 15, true)},
        // The stop is of the loop; the native call the frame goes on to is
        // said apart, as time after the stop.
        {"a destructor that never returns, then a long native call", "    { Stuck s; } burnCpuMs(1000);",
         frameStoppedThenNativeTime("Stuck::~Stuck()", 8, 1000)},
    };
    int schedstat = ThreadClock_OpenOwnSchedstat();
    ASSERT_GE(schedstat, 0);
    int version = 80;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        FreezeAlarm alarm(FreezeSeconds);
        writeFile(mainFile,
                  withFrame(helpers + "int version = " + std::to_string(++version) + ";\n", row.body));
        ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
        // Every row takes a report of wall-clock time too, for a loaded
        // machine: beside heavy load the frame thread may get less than a
        // fifth of a core, and the wall clock stops the call first. A frame
        // that never waits gets there only if it waited for a core for more
        // than half its time.
        bool waits = Contains(row.body, "sleepMs");
        log.clear();
        int64_t onCpuNs = 0, waitedBeforeNs = 0, waitedAfterNs = 0;
        ASSERT_TRUE(ThreadClock_ReadSchedstat(schedstat, &onCpuNs, &waitedBeforeNs));
        frame();
        ASSERT_TRUE(ThreadClock_ReadSchedstat(schedstat, &onCpuNs, &waitedAfterNs));
        EXPECT_EQ(countOfAny(log, row.report), 1) << row.report[0].pattern << log;
        if (!waits && Contains(log, " ms of wall-clock time"))
        {
            EXPECT_GT(2.0 * (waitedAfterNs - waitedBeforeNs) / 1e6, lastFrameWallMs)
                << "the wall clock stopped a frame that got a core" << log;
        }
        EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
        expectTimesWithin(log, lastFrameCpuMs, lastFrameWallMs);
    }
    close(schedstat);
}

// A native call that runs a script function inside it and raises the
// function's exception again in its caller, as some add-ons do.
static void callBack(AngelScript::asIScriptFunction* function)
{
    AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext();
    std::string failure;
    if (context->PushState() >= 0)
    {
        context->Prepare(function);
        if (context->Execute() == AngelScript::asEXECUTION_EXCEPTION)
            failure = context->GetExceptionString();
        context->PopState();
    }
    function->Release();
    if (!failure.empty())
        context->SetException(failure.c_str());
}

// One that runs it and drops its failure, as a native that has no use for
// it does.
static void callSwallow(AngelScript::asIScriptFunction* function)
{
    AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext();
    if (context->PushState() >= 0)
    {
        context->Prepare(function);
        context->Execute();
        context->PopState();
    }
    function->Release();
}

static void raiseException()
{
    AngelScript::asGetActiveContext()->SetException("Raised by a native call");
}

// Runs the callback with its argument nested on the caller's context, then
// drops its failure (mode 0), raises it again (1), or raises its own (3), as
// natives that call back into the script do, as deep as they nest.
static void callNest(AngelScript::asIScriptFunction* function, int argument, int mode)
{
    AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext();
    std::string failure;
    if (function != nullptr && context->PushState() >= 0)
    {
        context->Prepare(function);
        context->SetArgDWord(0, static_cast<AngelScript::asDWORD>(argument));
        if (context->Execute() == AngelScript::asEXECUTION_EXCEPTION)
            failure = context->GetExceptionString();
        context->PopState();
    }
    if (function != nullptr)
        function->Release();
    if (mode == 1 && !failure.empty())
        context->SetException(failure.c_str());
    if (mode == 3)
        context->SetException("Raised by a native call");
}

// Exceptions that the script's own catch receives are no report, whatever
// the limits (0: none, and no line callback to learn of a catch from); those
// that no catch of the script receives are, once for each place in a call,
// every frame, even where the engine would say a catch takes them: one raised
// in script code that a native call runs (an array's opCmp or callback, a
// destructor) never crosses that call, which may raise it again as it
// returns. Any other raise is another exception, and a second one in the same
// script code does not make the first uncaught.
TEST_F(ScriptGuard, ExceptionsNoCatchOfTheScriptReceivesAreSaidOnceForEachPlace)
{
    AngelScript::asIScriptEngine* engine = host->scriptEngine;
    ASSERT_GE(engine->RegisterFuncdef("void Callback()"), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void callBack(Callback@)", AngelScript::asFunctionPtr(callBack),
                                             AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterGlobalFunction("void callSwallow(Callback@)",
                                             AngelScript::asFunctionPtr(callSwallow),
                                             AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterGlobalFunction("void raise()", AngelScript::asFunctionPtr(raiseException),
                                             AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterFuncdef("void Nested(int)"), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void callNest(Nested@, int, int)",
                                             AngelScript::asFunctionPtr(callNest), AngelScript::asCALL_CDECL),
              0);
    const std::string classes = "int caught = 0;\n"
                                "class N { int v; void f() {} }\n"
                                "class K { int v; int opCmp(const K&in o) const { N@ n; return n.v; } }\n"
                                "class H { ~H() { N@ n; n.f(); } }\n"
                                "class Safe { ~Safe() { try { N@ n; n.f(); } catch { caught += 100; } } }\n"
                                "class A { ~A() { N@ n; n.f(); } }\n"
                                "class B { ~B() { N@ n; n.f(); } }\n"
                                "class P { A a; B b; }\n"
                                "bool less(const int&in x, const int&in y) { N@ n; return n.v < x; }\n"
                                "void fails() { N@ n; n.f(); }\n"
                                "class T { int k; ~T() { N@ n; if (k == 0) n.f();\n"
                                "                        else n.v = 1; } }\n"
                                "class D { ~D() { array<int> a(1); a[5] = 1; } }\n";
    // Included after the entry points, so that the lines above keep their
    // numbers.
    const std::string includes = "#include \"lib/failing.cpp\"\n"
                                 "#include \"lib/a.cpp\"\n"
                                 "#include \"lib/b.cpp\"\n"
                                 "#include \"lib/nest.cpp\"\n"
                                 "#include \"lib/many.cpp\"\n";
    writeFile(dir + "lib/failing.cpp",
              "array<int> ints(1);\n"
              "class E { bool opEquals(const E&in o) const { N@ n; return n.v == 0; } }\n"
              "array<E> ones(1);\n"
              "void catches() { try { N@ n; n.f(); } catch { caught++; } }\n"
              "class C { int v; int opCmp(const C&in o) const { try { N@ n; n.f(); } catch { caught++; }\n"
              "                                                 return ints[5]; } }\n"
              "class G { ~G() { array<int> loc(1); try { H h; } catch {} loc[5] = 1; } }\n"
              "G@ g;\n"
              "class S { int v; int opCmp(const S&in o) const { Safe s; N@ n; return n.v; } }\n",
              true);
    // Natives nested as deep as the script likes: each level catches its
    // own raise, or passes the deepest level's failure up.
    writeFile(
        dir + "lib/nest.cpp",
        "int depth = 1;\n"
        "void fail(int d) { N@ n; n.f(); }\n"
        "void lvl(int d) { try { raise(); } catch { caught++; if (d < depth) callNest(lvl, d + 1, 0); } }\n"
        "void pass(int d) { if (d < depth) callNest(pass, d + 1, 1); else fail(d); }\n"
        "void holder(int d) { H h; fail(d); }\n");
    // A destructor that fails at a line of its own for each of 40 objects.
    const int manyPlaces = 40;
    std::string many = "class M { int k; ~M() { array<int> a(1);\n";
    for (int k = 0; k < manyPlaces; k++)
        many += "    if (k == " + std::to_string(k) + ") a[5] = 1;\n";
    writeFile(dir + "lib/many.cpp", many + "} }\n");
    // Two functions that fail at the same line of two files.
    writeFile(dir + "lib/a.cpp", "\n\n\n\nclass InA { ~InA() { N@ n; n.f(); } }\n");
    writeFile(dir + "lib/b.cpp", "\n\n\n\nclass InB { ~InB() { N@ n; n.f(); } }\n");
    // Their saves' reload is over before the first row's save.
    settle();
    frame();
    enum When
    {
        EachFrame,
        AtInit,                // the body is init's
        AtTheRebuild,          // the frames make the objects whose destructors the next save's rebuild runs
        InAGlobalsInitialiser, // the body is a global variable's initialiser's
        InAGlobalsDestructor,  // the body is the destructor of a global object the next rebuild destroys
    };
    struct Row
    {
        const char* what;
        std::string body; // the frame's, from line 17
        std::vector<Line> reports;
        int caught; // of each frame, or of init
        When when = EachFrame;
    };
    const Line nullAccess = frameException("Null pointer access");
    const Line outOfBounds = frameException("Index out of bounds");
    const char* const frameDecl = "void angelscript_frame(float deltatime)";
    std::vector<Row> rows = {
        {"a failure in the try block itself", "    try { N@ n; n.f(); } catch { caught++; }", {}, 1},
        {"an opCmp that fails under sortAsc in a try",
         "    try { array<K> a(3); a.sortAsc(); } catch { caught++; }",
         {nullAccess, exceptionAt("int K::opCmp(const K&in o) const", 3)},
         0},
        {"a sort callback that fails in a try",
         "    try { array<int> a = {3, 2, 1}; a.sort(less); } catch { caught++; }",
         {nullAccess, exceptionAt("bool less(const int&in x, const int&in y)", 9)},
         0},
        {"a destructor that fails as its try block ends",
         "    try { H h; } catch { caught++; }",
         {nullAccess, exceptionAt("H::~H()", 4)},
         0},
        {"a destructor that catches its own exception", "    { Safe s; }", {}, 100},
        {"a destructor that catches its own exception, in init", "    { Safe s; }", {}, 100, AtInit},
        {"a callback that catches its own exception", "    callBack(catches);", {}, 1},
        // Caught, then another exception in the same script code.
        {"an opCmp that catches its own exception, then fails, under sortAsc in a try",
         "    array<C> cs(2); try { cs.sortAsc(); } catch { caught += 100; }",
         {outOfBounds, exceptionAt("int C::opCmp(const C&in o) const", 6, "lib/failing.cpp")},
         2}, // two comparisons of two
        {"a native call raises its callback's exception again in a try",
         "    try { callBack(fails); } catch { caught++; }",
         {},
         1},
        // Raised again by the native call where the script called it: a
        // second place.
        {"a native call raises its callback's exception again",
         "    callBack(fails);",
         {nullAccess, exceptionAt("void fails()", 10), nullAccess, exceptionAt(frameDecl, 17)},
         0},
        // Another raise after a held exception is another exception.
        {"a destructor that fails in a try, then the frame's own failure",
         "    try { H h; } catch { caught++; }\n"
         "    ints[5] = 1;",
         {nullAccess, exceptionAt("H::~H()", 4), outOfBounds, exceptionAt(frameDecl, 18)},
         0},
        {"a destructor that fails, then the frame's own failure, in one try",
         "    try { { H h; } ints[5] = 1; } catch { caught++; }",
         {nullAccess, exceptionAt("H::~H()", 4)},
         1},
        {"an opCmp that fails under sortAsc in a try, then the frame's own failure",
         "    array<K> ks(3); try { ks.sortAsc(); } catch { caught++; }\n"
         "    ints[5] = 1;",
         {nullAccess, exceptionAt("int K::opCmp(const K&in o) const", 3), outOfBounds,
          exceptionAt(frameDecl, 18)},
         0},
        {"a sort callback that fails in a try, then the frame's own failure",
         "    array<int> a = {3, 2, 1}; try { a.sort(less); } catch { caught++; }\n"
         "    ints[7] = 1;",
         {nullAccess, exceptionAt("bool less(const int&in x, const int&in y)", 9), outOfBounds,
          exceptionAt(frameDecl, 18)},
         0},
        {"an opEquals that fails under find, then a native call's raise, in one try",
         "    E e; try { ones.find(e); raise(); } catch { caught++; }",
         {nullAccess, exceptionAt("bool E::opEquals(const E&in o) const", 2, "lib/failing.cpp")},
         1},
        {"a callback whose failure its native call drops, then a native call's raise, in one try",
         "    try { callSwallow(fails); raise(); } catch { caught++; }",
         {nullAccess, exceptionAt("void fails()", 10)},
         1},
        {"a global object's destructor that fails in a try, then its own failure",
         "    if (g is null) @g = G();",
         {exception("Null pointer access"), exceptionAt("H::~H()", 4), exception("Index out of bounds"),
          exceptionAt("G::~G()", 7, "lib/failing.cpp")},
         0,
         AtTheRebuild},
        // Places, not texts, tell exceptions apart.
        {"a destructor that fails at two lines, for two objects",
         "    array<T> ts(2); ts[1].k = 1;",
         {nullAccess, exceptionAt("T::~T()", 11), nullAccess, exceptionAt("T::~T()", 12)},
         0},
        {"a destructor's exception, then a native call's of the same text in the frame",
         "    { D d; } array<int> b(1); b[7] = 2;",
         {outOfBounds, exceptionAt("D::~D()", 13), outOfBounds, exceptionAt(frameDecl, 17)},
         0},
        {"two members' destructors that fail, for each of ten objects",
         "    array<P> ps(10);",
         {nullAccess, exceptionAt("A::~A()", 6), nullAccess, exceptionAt("B::~B()", 7)},
         0},
        {"two destructors that fail at the same line of two files",
         "    { InA a; InB b; }",
         {nullAccess, exceptionAt("InA::~InA()", 5, "lib/a.cpp"), nullAccess,
          exceptionAt("InB::~InB()", 5, "lib/b.cpp")},
         0},
        // The destructor of an object that a native call's failed script
        // code leaves on its stack runs on a context of its own.
        {"a destructor that fails, then again on a context of its own",
         "    { H h; }\n"
         "    callNest(holder, 0, 0);",
         {nullAccess, exceptionAt("H::~H()", 4), nullAccess,
          exceptionAt("void fail(int d)", 2, "lib/nest.cpp"), nullAccess, exceptionAt("H::~H()", 4)},
         0},
        // The object's destructor runs as the opCmp's exception unwinds it.
        {"an opCmp that fails holding an object whose destructor catches its own exception, under sortAsc in "
         "a try",
         "    try { array<S> ss(3); ss.sortAsc(); } catch { caught++; }",
         {nullAccess, exceptionAt("int S::opCmp(const S&in o) const", 9, "lib/failing.cpp")},
         400}, // four comparisons of three
    };
    std::vector<Line> manyReports;
    for (int k = 0; k < 32; k++)
    {
        manyReports.push_back(outOfBounds);
        manyReports.push_back(exceptionAt("M::~M()", k + 2, "lib/many.cpp"));
    }
    manyReports.push_back(exactly(
        Error +
        "The script raised exceptions in more than 32 places in one call; the rest are not reported.\n"));
    rows.push_back({"a destructor that fails at 40 places, for 40 objects",
                    "    array<M> ms(" + std::to_string(manyPlaces) +
                        "); for (uint i = 0; i < ms.length(); i++) ms[i].k = i;",
                    manyReports, 0});
    // Natives nested ten deep, wherever script code runs.
    for (When where : {EachFrame, AtInit, InAGlobalsInitialiser, InAGlobalsDestructor})
    {
        Line failed = where == EachFrame ? nullAccess : exception("Null pointer access");
        std::vector<Line> failSaid = {failed, exceptionAt("void fail(int d)", 2, "lib/nest.cpp")};
        bool perCall = where == EachFrame || where == AtInit || where == InAGlobalsInitialiser;
        rows.push_back({"raises caught at each of ten nested native calls",
                        "    depth = 10; lvl(1);",
                        {},
                        perCall ? 10 : 0,
                        where});
        rows.push_back({"a failure passed up ten nested native calls, dropped by the outermost",
                        "    depth = 10; try { callNest(pass, 1, 0); } catch { caught += 100; }", failSaid, 0,
                        where});
        rows.push_back(
            {"a failure a native call drops, then the same native's own raise at that line",
             "    depth = 1; try { callNest(pass, 1, 0); callNest(null, 0, 3); } catch { caught += 100; }",
             failSaid, perCall ? 100 : 0, where});
    }
    // The script of a row, with the body where the row runs it: after the
    // includes where it is no frame's or init's, so that the lines above
    // keep their numbers.
    auto script = [&](const Row& row, const std::string& globals)
    {
        switch (row.when)
        {
        case AtInit:
            return withInit(globals, row.body) + includes;
        case InAGlobalsInitialiser:
            return withFrame(globals + "int started = start();\n", "") + includes + "int start() {\n" +
                   row.body + "\n    return 1;\n}\n";
        case InAGlobalsDestructor:
            return withFrame(globals + "R@ r;\n", "    if (r is null) @r = R();") + includes +
                   "class R { ~R() {\n" + row.body + "\n} }\n";
        default:
            return withFrame(globals, row.body) + includes;
        }
    };
    const char* const whereNames[] = {"in a frame", "in init", "at a rebuild", "in a global's initialiser",
                                      "in a global's destructor at a rebuild"};
    int version = 90;
    for (uint32_t limitMs : {0u, 1u})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.what) + ", " + whereNames[row.when] +
                         (limitMs == 0 ? ", with no limit" : ", under the default limits"));
            host->frameLimitMs = limitMs == 0 ? 0 : VORN_SCRIPT_FRAME_LIMIT_MS;
            host->initLimitMs = limitMs == 0 ? 0 : VORN_SCRIPT_INIT_LIMIT_MS;
            // The frames before the save's rebuild run good code.
            bool atBuild = row.when == AtInit || row.when == InAGlobalsInitialiser;
            if (atBuild)
                saveRunsAgain(++version);
            log.clear();
            writeFile(mainFile, script(row, classes + "int version = " + std::to_string(++version) + ";\n"));
            ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
            if (atBuild)
            {
                expectReports(log, row.reports);
                EXPECT_EQ(global("caught"), row.caught);
                continue;
            }
            for (int i = 0; i < 2; i++)
            {
                int caughtBefore = global("caught");
                log.clear();
                frame();
                expectReports(log, row.when == EachFrame ? row.reports : std::vector<Line>{});
                EXPECT_EQ(global("caught") - caughtBefore, row.caught) << log;
            }
            if (row.when == AtTheRebuild || row.when == InAGlobalsDestructor)
                expectReports(saveRunsAgain(++version), row.reports);
        }
}

// The engine destroys a long chain of objects in time that grows with its
// square, between destructors that take next to nothing: at a rebuild the
// report says the engine spent the time, and every destructor runs. When
// they never return, the first is stopped and the rest are cut short: the
// engine's work after the stop is said as such.
TEST_F(ScriptGuard, EngineWorkDestroyingALongChainIsSaidAndEveryDestructorRuns)
{
    static int ticks = 0;
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction(
                  "void tick()", AngelScript::asFunctionPtr(+[] { ticks++; }), AngelScript::asCALL_CDECL),
              0);
    const int nodes = 10000;
    // Far less than the engine's work, and three times what the destructors
    // take together on a machine beside heavy load.
    const uint32_t limitMs = 300;
    host->initLimitMs = limitMs;
    auto chain = [&](int version, const char* destructor)
    {
        return "int version = " + std::to_string(version) +
               ";\n"
               "class Node { Node@ next; ~Node() { " +
               destructor +
               " } }\n"
               "Node@ head;\n"
               "void angelscript_init() { for (int i = 0; i < " +
               std::to_string(nodes) +
               "; i++) { Node n; @n.next = head; @head = n; } }\n"
               "void angelscript_frame(float deltatime) {}\n"
               "void angelscript_quit() {}\n";
    };
    writeFile(mainFile, chain(110, "tick();"));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 110; }, 120)) << log;
    ticks = 0;
    std::string rebuildLog = saveRunsAgain(111);
    const OneOf report = ranToItsEnd(
        Destruction, limitMs,
        escaped(": the engine spent ") + "(\\d+)" +
            escaped(
                " ms of that on its own work destroying the script's objects, between the " +
                std::to_string(nodes) +
                " destructors it ran, which cannot be cut short. Keep long chains of objects as arrays of "
                "indexes, or raise the host's initLimitMs (now " +
                std::to_string(limitMs) + " ms).\n"),
        limitMs);
    EXPECT_EQ(countOfAny(rebuildLog, report), 1) << rebuildLog;
    EXPECT_EQ(CountOf(rebuildLog, "[Error]"), 1) << rebuildLog;
    EXPECT_EQ(ticks, nodes);
    writeFile(mainFile, chain(112, "tick(); for (;;) {}"));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 112; }, 120)) << log;
    rebuildLog = saveRunsAgain(113);
    const Line stopped = {
        escaped(Error + Destruction + " was stopped after ") +
            "(?:running for \\d+ ms|\\d+ ms of wall-clock time)" +
            escaped(", in 'Node::~Node()' at main.cpp:2. Please correct the code and try again. It ended "
                    "after ") +
            "(?:running for )?(\\d+) ms(?: of wall-clock time)?: (\\d+)" +
            escaped(
                " ms after the stop went into the engine's own work destroying the script's objects, which "
                "cannot be cut short, and the " +
                std::to_string(nodes - 1) + " destructors it ran after the stop were cut short.\n"),
        limitMs, 0};
    EXPECT_EQ(countOfAny(rebuildLog, {stopped}), 1) << rebuildLog;
    EXPECT_EQ(CountOf(rebuildLog, "[Error]"), 1) << rebuildLog;
    // The stop's time is the call's up to the stop, and the time after it
    // is said apart: the two are the whole, but for each one's rounding.
    static const std::regex split(
        "stopped after (?:running for )?(\\d+) ms.* It ended after (?:running for )?"
        "(\\d+) ms(?: of wall-clock time)?: (\\d+) ms after the stop");
    std::smatch times;
    ASSERT_TRUE(std::regex_search(rebuildLog, times, split)) << rebuildLog;
    EXPECT_LE(std::stol(times[1]) + std::stol(times[3]), std::stol(times[2]) + 10) << rebuildLog;
    // The engine's work is that call's alone: a runaway frame after it is
    // stopped at its own limit, and blamed on its own code.
    host->frameLimitMs = FrameLimitMs;
    log.clear();
    writeFile(mainFile, withFrame("int version = 114;\n", "    while (true) {}"));
    ASSERT_TRUE(framesUntil([&] { return CountOf(log, "[Error]") > 0; }, 120)) << log;
    EXPECT_EQ(countOfAny(log, frameStopped("void angelscript_frame(float deltatime)", 4)), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
    EXPECT_LE(lastFrameCpuMs, 2 * FrameLimitMs + 200.0) << log;
    expectTimesWithin(log, lastFrameCpuMs, lastFrameWallMs);
}

// A place longer than a line of the log keeps its file, its line and its
// end: the declaration, or the variable's name, loses its middle, never half
// of a character. A long path that fits is said whole, its control codes
// escaped. A lambda is placed in the function it is written in.
TEST_F(ScriptGuard, PlaceLinesLongerThanALogLineKeepTheirFileLineAndEnd)
{
    const std::string draw =
        "void drawTileLayerWithParallaxScrolling(const int[]&in tileIndexesOfTheLayer, "
        "const float parallaxFactorHorizontal, const float parallaxFactorVertical, int "
        "cameraPositionInPixelsX, "
        "int cameraPositionInPixelsY, int tileWidthInPixels, int tileHeightInPixels, int firstVisibleRow, "
        "int lastVisibleRow)";
    ASSERT_EQ(mkdir((dir + "lib").c_str(), 0700), 0);
    writeFile(dir + "lib/render/tiles.cpp",
              "// Tiles\n//\n//\n" + draw + " { int zero = 0; int q = 1 / zero; }\n", true);
    const std::string patrol = "levels/forest/enemies/behaviours/patrol.cpp";
    ASSERT_EQ(shell("mkdir -p levels/forest/enemies/behaviours"), 0);
    writeFile(dir + patrol, "void patrol() { int zero = 0; int q = 1 / zero; }\n");
    std::string variable;
    while (variable.size() < 240)
        variable += "tilesOfTheLongestLayer";
    std::string kana;
    while (kana.size() < 225)
        kana += "\xe3\x82\xa2";
    ASSERT_EQ(mkdir((dir + kana).c_str(), 0700), 0);
    writeFile(dir + kana + "/patrol.cpp", "void patrol() { int zero = 0; int q = 1 / zero; }\n");
    ASSERT_EQ(mkdir((dir + "tab\tand\x1b[2J").c_str(), 0700), 0);
    writeFile(dir + "tab\tand\x1b[2J/patrol.cpp", "void patrol() { int zero = 0; int q = 1 / zero; }\n");
    struct Row
    {
        const char* what;
        std::string text;
        std::string start, end; // of the place line, after "in "
        bool shortened;
    };
    const Row rows[] = {
        {"a function of nine parameters in a file two folders down",
         "#include \"lib/render/tiles.cpp\"\n" +
             withFrame(
                 "int version = 140;\n",
                 "    array<int> t = {1}; drawTileLayerWithParallaxScrolling(t, 1, 1, 0, 0, 8, 8, 0, 1);"),
         "'void drawTileLayerWithParallaxScrolling(const int[]&in tileIndexes",
         "int lastVisibleRow)' at lib/render/tiles.cpp:4\n", true},
        {"a global variable with a long name",
         "int zero = 0;\nint " + variable + " = 1 / zero;\n" + std::string(EntryPoints),
         "the initialiser of the global variable 'tilesOfTheLongestLayer",
         "tilesOfTheLongestLayer' at main.cpp:2\n", true},
        {"a path of 43 characters in a line that fits",
         "#include \"" + patrol + "\"\n" + withFrame("int version = 140;\n", "    patrol();"),
         "'void patrol()' at " + patrol + ":1\n", "'void patrol()' at " + patrol + ":1\n", false},
        {"a path of 236 bytes, most of them three-byte characters",
         "#include \"" + kana + "/patrol.cpp\"\n" + withFrame("int version = 140;\n", "    patrol();"),
         "'void patrol()' at " + kana.substr(0, 30), "/patrol.cpp:1\n", true},
        {"a lambda passed to an array's sort",
         withFrame("int version = 140;\nclass N { int v; }\n",
                   "    array<int> a = {3, 2, 1};\n"
                   "    a.sort(function(x, y) { N@ n; return n.v < x; });"),
         "a lambda in 'void angelscript_frame(float deltatime)'", " at main.cpp:6\n", false},
        {"a lambda in a method",
         withFrame("int version = 140;\nclass N { int v; }\n"
                   "class M { void go(int k) { array<int> a = {3, 2, 1};\n"
                   "    a.sort(function(x, y) { N@ n; return n.v < x; }); } }\n",
                   "    M m; m.go(1);"),
         "a lambda in 'void M::go(int k)'", " at main.cpp:4\n", false},
        {"a lambda in a lambda",
         withFrame("int version = 140;\nclass N { int v; }\nfuncdef void Run();\nvoid run(Run@ r) { r(); }\n",
                   "    run(function() {\n"
                   "        array<int> a = {3, 2, 1}; a.sort(function(x, y) { N@ n; return n.v < x; }); });"),
         "a lambda in a lambda in 'void angelscript_frame(float deltatime)'", " at main.cpp:8\n", false},
        {"a lambda kept and run after the function it is written in has returned",
         withFrame("int version = 140;\nclass N { int v; }\nfuncdef bool Less(const int&in, const int&in);\n"
                   "Less@ kept;\nvoid keep(int k) { @kept = function(x, y) { N@ n; return n.v < x; }; }\n",
                   "    keep(1); kept(1, 2);"),
         "a lambda in 'void keep(int)'", " at main.cpp:5\n", false},
        {"a path with control codes, shown escaped",
         "#include \"tab\tand\x1b[2J/patrol.cpp\"\n" + withFrame("int version = 140;\n", "    patrol();"),
         "'void patrol()' at tab\\tand\\x1b[2J/patrol.cpp:1\n",
         "'void patrol()' at tab\\tand\\x1b[2J/patrol.cpp:1\n", false},
    };
    int version = 140;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        log.clear();
        writeFile(mainFile, row.text);
        ASSERT_TRUE(framesUntil([&] { return CountOf(log, "[Error]") > 1; }, 120)) << log;
        size_t start = log.find(Error + "in ");
        ASSERT_NE(start, std::string::npos) << log;
        std::string line =
            log.substr(start + Error.size() + 3, log.find('\n', start) + 1 - start - Error.size() - 3);
        EXPECT_EQ(line.substr(0, row.start.size()), row.start) << line;
        ASSERT_GE(line.size(), row.end.size());
        EXPECT_EQ(line.substr(line.size() - row.end.size()), row.end) << line;
        EXPECT_EQ(Contains(line, "..."), row.shortened) << line;
        EXPECT_LE(line.size() + 3, 255u) << line;
        EXPECT_TRUE(IsWholeUtf8(line)) << line;
        saveRunsAgain(++version);
    }
}

// A path too long for a line of the log loses its middle, never its file
// name, in an exception's place and in a stop's; a main script's folder of
// any length is no part of its places. The main script lies in a folder of
// 1,154 characters, the file it includes five folders of 220 characters
// further down.
TEST_F(ScriptGuard, PlacesInDeepFoldersKeepTheirFileNameAndLine)
{
    FreezeAlarm alarm(FreezeSeconds);
    const std::string mainFolder = dir + folderChain(1154 - dir.size());
    const std::string far = folderChain(1105) + "far.cpp";
    ASSERT_EQ(far.size(), 1112u);
    ASSERT_EQ(shell("mkdir -p '" + mainFolder + far.substr(0, far.rfind('/')) + "'"), 0);
    writeFile(mainFolder + far,
              "// Far\n//\nvoid spin() { while (true) {} }\nvoid far() { Far@ f; f.x = 1; }\n");
    const std::string deepMain = mainFolder + "main.cpp";
    ASSERT_EQ(deepMain.size(), 1162u);
    writeFile(deepMain, "#include \"" + far + "\"\n" +
                            withFrame("int mode = 0;\nclass Far { int x; }\n",
                                      "    if (mode == 1) far();\n"
                                      "    if (mode == 2) spin();\n"
                                      "    if (mode == 3) { Far@ f; f.x = 1; }"));
    startHost(deepMain, mainFolder);
    host->frameLimitMs = FrameLimitMs;
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("reload");
    int* mode = static_cast<int*>(scriptGlobal(module, "mode"));
    const std::string deepFile = "p0d[^\n]*\\.\\.\\.[^\n]*/far\\.cpp:";
    struct Row
    {
        const char* what;
        int mode;
        std::string report; // a regular expression
        bool placeLine;     // the report's last line is the place's own, whole in a line of the log
    };
    const std::string nullAccess = frameException("Null pointer access").pattern;
    const Row rows[] = {
        {"an exception in the deep file", 1,
         nullAccess + escaped(Error + "in 'void far()' at ") + deepFile + "4\n", true},
        {"a stop in the deep file", 2,
         escaped(Error + Frame + " was stopped after ") + "[^\n]*" + escaped(", in 'void spin()' at ") +
             deepFile + "3[,.]",
         false},
        {"an exception in the main script", 3,
         nullAccess + exceptionAt("void angelscript_frame(float deltatime)", 8).pattern, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        *mode = row.mode;
        log.clear();
        frame();
        std::smatch match;
        bool said = std::regex_search(log, match, std::regex(row.report));
        EXPECT_TRUE(said) << log;
        if (said && row.placeLine)
        {
            std::string place = match.str(0).substr(match.str(0).rfind(Error));
            EXPECT_LE(place.size(), Error.size() + 255) << place;
        }
    }
}

static void raiseControls()
{
    AngelScript::asGetActiveContext()->SetException("line1\nline2\x1b[2J\x7f");
}

// An exception's message longer than a line of the log loses its middle,
// never half of a character: the line keeps its end, and its place follows
// on a line of its own. Control codes in a message are shown escaped, so
// that they neither split its line nor reach the terminal.
TEST_F(ScriptGuard, ExceptionLinesOfLongMessagesKeepTheirEndAndPlace)
{
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction("void raiseLong(uint, uint)",
                                                         AngelScript::asFunctionPtr(raiseLong),
                                                         AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(host->scriptEngine->RegisterGlobalFunction("void raiseControls()",
                                                         AngelScript::asFunctionPtr(raiseControls),
                                                         AngelScript::asCALL_CDECL),
              0);
    struct Row
    {
        const char* what;
        const char* call;
        std::string message; // a regular expression
    };
    const Row rows[] = {
        {"1,000 characters", "raiseLong(1000, 0)", "BEGINx+\\.\\.\\.x+END"},
        {"10,240 characters", "raiseLong(10240, 0)", "BEGINx+\\.\\.\\.x+END"},
        {"1,000 bytes of two-byte characters", "raiseLong(1000, 1)",
         "BEGIN(\xc3\xa9)+\\.\\.\\.(\xc3\xa9)+END"},
        {"1,000 bytes of three-byte characters", "raiseLong(1000, 2)",
         "BEGIN(\xe3\x82\xa2)+\\.\\.\\.(\xe3\x82\xa2)+END"},
        {"1,000 control codes, each shown in four characters", "raiseLong(1000, 3)",
         "BEGIN(\\\\x01)+\\.\\.\\.(\\\\x01)+END"},
        {"a line end and a terminal's escape", "raiseControls()", escaped("line1\\nline2\\x1b[2J\\x7f")},
    };
    int version = 170;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        writeFile(mainFile, withFrame("int version = " + std::to_string(++version) + ";\n",
                                      std::string("    ") + row.call + ";"));
        ASSERT_TRUE(framesUntil([&] { return global("version") == version; }, 120)) << log;
        log.clear();
        frame();
        const std::regex lines(escaped(Error + "An exception '") + row.message +
                               escaped("' occurred when running angelscript function. Please correct the "
                                       "code and try again.\n") +
                               exceptionAt("void angelscript_frame(float deltatime)", 4).pattern);
        std::smatch match;
        bool said = std::regex_search(log, match, lines);
        EXPECT_TRUE(said) << log;
        if (said)
        {
            size_t end = log.find('\n', match.position(0));
            EXPECT_LE(end + 1 - match.position(0) - Error.size(), 255u) << log;
        }
        EXPECT_TRUE(IsWholeUtf8(log)) << log;
        EXPECT_EQ(CountOf(log, "[Error]"), 2) << log;
        EXPECT_EQ(CountOf(log, "\x1b"), 4) << log; // the two lines' colour and its reset
    }
}

// A host run from a thread of the game's own is judged by that thread's
// CPU time, not by the clock of the thread that ran it before.
TEST_F(ScriptGuard, AFrameRunFromAnotherThreadIsStoppedByThatThreadsTime)
{
    FreezeAlarm alarm(FreezeSeconds);
    host->frameLimitMs = FrameLimitMs;
    writeFile(mainFile, withFrame("int version = 150;\nint go = 0;\n", "    if (go == 1) while (true) {}"));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 150; }, 120)) << log;
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("reload");
    *static_cast<int*>(scriptGlobal(module, "go")) = 1;
    log.clear();
    // The engine keeps data for each thread that runs a script, until the
    // thread lets it go.
    std::thread other(
        [&]
        {
            frame();
            AngelScript::asThreadCleanup();
        });
    other.join();
    // Beside heavy load the thread may get less than a fifth of a core: the
    // wall clock then stops it first, as rightly, before its CPU time has
    // reached the limit.
    const OneOf stopped = frameStopped("void angelscript_frame(float deltatime)", 5);
    EXPECT_EQ(countOfAny(log, stopped), 1) << log;
    if (countOfAny(log, {stopped[1]}) == 1)
    {
        EXPECT_LT(lastFrameCpuMs, FrameLimitMs + LookLateMs) << log;
    }
    EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
}

// A stop in a destructor as the frame ends has nothing of the frame left to
// end: the engine passes it on to the frame's context all the same. The
// calls after it, frame and init alike, must run to their end, once each,
// unreported.
TEST_F(ScriptGuard, StopAsTheFrameEndsStopsNothingLater)
{
    FreezeAlarm alarm(FreezeSeconds);
    host->frameLimitMs = FrameLimitMs;
    // The later calls make a call of their own, where a stop still waiting
    // in the context would end them.
    writeFile(mainFile, Stuck + "int version = 45;\n"
                                "int frameCount = 0;\n"
                                "int ticks = 0;\n"
                                "void tick() { ticks++; }\n"
                                "void angelscript_init() { tick(); }\n"
                                "void angelscript_frame(float deltatime) {\n"
                                "    if (++frameCount == 1) { Stuck stuck; } else tick();\n"
                                "}\n"
                                "void angelscript_quit() {}\n");
    ASSERT_TRUE(framesUntil([&] { return global("version") == 45; }, 120)) << log;
    EXPECT_EQ(countOfAny(log, frameStopped("Stuck::~Stuck()", 2)), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 1) << log;
    ASSERT_EQ(global("ticks"), 1);
    log.clear();
    frame();
    EXPECT_EQ(global("ticks"), 2);
    log += CaptureStdout([&] { vorn_RunAngelScriptInit(host); });
    EXPECT_EQ(global("ticks"), 3);
    frame();
    EXPECT_EQ(global("ticks"), 4);
    EXPECT_EQ(log, "");
}

// The game's own use of the engine's contexts: one kept from a frame to a
// later one, and one that runs a script function apart and hands it back.
static AngelScript::asIScriptContext* s_keptContext = nullptr;

static void keepContext()
{
    s_keptContext = AngelScript::asGetActiveContext()->GetEngine()->RequestContext();
}

static void giveContextBack()
{
    s_keptContext->GetEngine()->ReturnContext(s_keptContext);
    s_keptContext = nullptr;
}

static int runApart(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptFunction* function)
{
    AngelScript::asIScriptContext* context = engine->RequestContext();
    context->Prepare(function);
    int result = context->Execute();
    engine->ReturnContext(context);
    return result;
}

static void runOwn(AngelScript::asIScriptFunction* function)
{
    runApart(function->GetEngine(), function);
    function->Release();
}

// A context the game asks the engine for (a coroutine it resumes frame
// after frame, a function it runs apart) is the game's own, no destructor
// of whatever call is running. Script code the game runs on it from a
// native function is part of that call, and that call's stop reaches it;
// between the host's calls it is the game's alone, and so are its
// exceptions, which its Execute hands back.
TEST_F(ScriptGuard, AContextTheGameAsksForIsItsOwnAndNoDestructor)
{
    FreezeAlarm alarm(FreezeSeconds);
    AngelScript::asIScriptEngine* engine = host->scriptEngine;
    ASSERT_GE(engine->RegisterFuncdef("void Callback()"), 0);
    const std::pair<const char*, AngelScript::asSFuncPtr> natives[] = {
        {"void keepContext()", AngelScript::asFunctionPtr(keepContext)},
        {"void giveContextBack()", AngelScript::asFunctionPtr(giveContextBack)},
        {"void runOwn(Callback@)", AngelScript::asFunctionPtr(runOwn)},
        {"double cpuMs()", AngelScript::asFunctionPtr(threadCpuMs)},
    };
    for (const auto& native : natives)
        ASSERT_GE(engine->RegisterGlobalFunction(native.first, native.second, AngelScript::asCALL_CDECL), 0)
            << native.first;
    writeFile(mainFile,
              withFrame("int version = 160;\n"
                        "int mode = 0, frames = 0, finished = 0, spun = 0;\n"
                        "void spinMs(double ms) { double start = cpuMs(); while (cpuMs() - start < ms) {} }\n"
                        "void spinner() { spinMs(600); spun++; }\n"
                        "void forever() { while (true) {} }\n"
                        "void fails() { int z = 0; spun = 1 / z; }\n"
                        "class Stuck { ~Stuck() { for (;;) {} } }\n",
                        "    if (mode == 1) {\n"
                        "        if (++frames == 1) keepContext();\n"
                        "        spinMs(300);\n"
                        "        if (frames == 7) giveContextBack();\n"
                        "        finished++;\n"
                        "    } else if (mode == 2) { Stuck stuck; runOwn(@forever); while (true) {} }\n"
                        "    else if (mode == 3) runOwn(@fails);"));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 160; }, 120)) << log;
    AngelScript::asIScriptModule* module = engine->GetModule("reload");
    int* mode = static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("mode")));
    // Longer than the init limit, under which a call of the engine's own
    // between the host's calls would be stopped.
    host->initLimitMs = 400;
    auto runApartBetweenFrames = [&](int spun)
    {
        for (const char* declaration : {"void spinner()", "void fails()"})
        {
            SCOPED_TRACE(std::string(declaration) + " run apart between frames");
            int result = 0;
            log = CaptureStdout([&] { result = runApart(engine, module->GetFunctionByDecl(declaration)); });
            EXPECT_EQ(result, Contains(declaration, "spinner") ? AngelScript::asEXECUTION_FINISHED
                                                               : AngelScript::asEXECUTION_EXCEPTION);
            EXPECT_EQ(log, "");
        }
        EXPECT_EQ(global("spun"), spun);
    };
    runApartBetweenFrames(1);
    {
        SCOPED_TRACE("kept from frame 1 to frame 7");
        *mode = 1;
        log.clear();
        for (int i = 0; i < 9; i++)
            frame();
        EXPECT_EQ(global("finished"), 9);
        EXPECT_EQ(log, "");
    }
    // Run apart from a native function in a frame: the frame's stop reaches
    // it, and its exception is the native's to see. The stop of the
    // frame's clean-up is that call's alone, too.
    host->frameLimitMs = FrameLimitMs;
    *mode = 2;
    log.clear();
    frame();
    EXPECT_EQ(countOfAny(log, frameStopped("void forever()", 5)), 1) << log;
    EXPECT_EQ(countOfAny(log, stoppedLine(Destruction, FrameLimitMs, "Stuck::~Stuck()", 7)), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error]"), 2) << log;
    runApartBetweenFrames(2);
    *mode = 3;
    log.clear();
    frame();
    EXPECT_EQ(log, "");
}

// The engine nests its own calls as deep as objects are destroyed inside one
// another's destruction: past the guard's contexts it gets none, and the
// log says once a call that code was left out. The game, which asks
// outside the host's calls, always gets one.
TEST_F(ScriptGuard, LendsEachContextOnceAtATimeAndSaysOnceACallWhenNoneIsLeft)
{
    // A context lent past the guard's last one is no context at all.
    FreezeAlarm alarm(60);
    AngelScript::asIScriptEngine* engine = AngelScript::asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_NE(engine, nullptr);
    AngelScript::asIScriptContext* main = engine->CreateContext();
    vorn_ScriptGuard* guard = ScriptGuard_Start(main);
    const std::string leftOut = "the engine left the destructors beyond that out";
    {
        SCOPED_TRACE("outside any call: the game's own requests");
        std::vector<AngelScript::asIScriptContext*> lent;
        std::string log = CaptureStdout(
            [&]
            {
                for (int i = 0; i < 20; i++)
                    lent.push_back(ScriptGuard_LendContext(guard, engine, 1000, ScriptLimitInit));
            });
        std::set<AngelScript::asIScriptContext*> distinct(lent.begin(), lent.end());
        EXPECT_EQ(distinct.size(), 20u);
        EXPECT_EQ(distinct.count(nullptr), 0u);
        EXPECT_EQ(distinct.count(main), 0u);
        EXPECT_EQ(log, "");
        for (AngelScript::asIScriptContext* context : lent)
            ScriptGuard_TakeContextBack(guard, context);
    }
    for (int call = 0; call < 2; call++)
    {
        SCOPED_TRACE(call == 0 ? "first call" : "second call");
        ScriptGuard_EnterCall(guard, 1000, ScriptLimitInit, ScriptCallEngine, nullptr);
        std::vector<AngelScript::asIScriptContext*> lent;
        std::string log = CaptureStdout(
            [&]
            {
                for (int i = 0; i < 20; i++)
                    lent.push_back(ScriptGuard_LendContext(guard, engine, 1000, ScriptLimitInit));
            });
        std::set<AngelScript::asIScriptContext*> distinct(lent.begin(), lent.begin() + 16);
        EXPECT_EQ(distinct.size(), 16u);
        EXPECT_EQ(distinct.count(nullptr), 0u);
        EXPECT_EQ(distinct.count(main), 0u);
        for (int i = 16; i < 20; i++)
            EXPECT_EQ(lent[i], nullptr) << i;
        EXPECT_EQ(CountOf(log, leftOut), 1) << log;
        // One taken back is the one lent next.
        ScriptGuard_TakeContextBack(guard, lent[5]);
        EXPECT_EQ(ScriptGuard_LendContext(guard, engine, 1000, ScriptLimitInit), lent[5]);
        for (int i = 0; i < 16; i++)
            ScriptGuard_TakeContextBack(guard, lent[i]);
        EXPECT_FALSE(ScriptGuard_LeaveCall(guard));
    }
    ScriptGuard_Stop(guard);
    main->Release();
    engine->ShutDownAndRelease();
}
