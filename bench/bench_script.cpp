// Script host costs. Needs an X display, since the game script draws:
// tools/with-xvfb.sh build/<dir>/bench/bench_script
//   BM_RebuildLatency     the shipped game script (scripts/angel.cpp) with
//                         the asset manager and audio started, as the
//                         example runs it: from a saved file's close to the
//                         end of the first frame that runs the new code,
//                         median of 50 saves, split into the wait for the
//                         watcher (near zero when it already answered the
//                         save's truncation) and the rebuild (compile,
//                         init, and the game's frame) in that frame
//   BM_ScriptFrameEmpty   one vorn_RunAngelScriptFrame into an empty script
//                         frame function, under the time limit as always
//   BM_ScriptFrameEmptyUnguarded  the same with the limit switched off: the
//                         difference is what the guard costs a frame
//   BM_ScriptLoop, BM_ScriptLoopUnguarded  a frame of one script loop of
//                         1,000 or 3,000 iterations, guarded and not
//   BM_GuardIdle          a host between frames for 2 or 6 seconds
//   BM_GameFrame, BM_GameFrameUnguarded  the same two for an ordinary frame:
//                         the shipped game script's, drawing into the window
//   (counted by callgrind --toggle-collect=vorn_RunAngelScriptFrame, the
//   difference of 1,000 and 3,000 frames: the empty frame takes about 965
//   instructions guarded and 875 unguarded, and makes no system call either
//   way, since the frame thread reads no clock for a call; a script loop's
//   iteration takes 108 instructions guarded and 63 unguarded, 42 of the 45
//   the engine's call of the line callback and 3 the guard's own compare.
//   The guard's thread, by --separate-threads=yes over the two idle hosts'
//   difference, takes about 500 instructions a look at no call: it reads the
//   kernel's counts only while a call runs. Timed, the difference is too
//   small to read from one run: compare medians of many interleaved
//   repetitions, --benchmark_enable_random_interleaving, or count
//   instructions)
//   BM_FirstStackOverflow the CPU time of the frame in which endless
//                         recursion first reaches the engine's stack limit,
//                         in a new host each time, and the process's first
//                         (run it beside memory load too: the first overflow
//                         used to be mostly page faults)
//   BM_BuildStatements, BM_BuildFunctions, BM_BuildArrayList  the CPU time
//                         of a build of a script of range(0) statements
//                         (in 100 functions), one-line functions or
//                         elements of one array list: what a save makes the
//                         game wait, by its growth with the script's size
//   BM_DestroyChain       the CPU time of the destruction of a chain of
//                         range(0) objects that hold one another, as the
//                         host goes: twice as long a chain, four times the
//                         time, the engine's own work
//   BM_FillHandles        the CPU time of an init that fills an array with
//                         range(0) handles to one object by insertLast,
//                         without reserve
//   (each the mean of three runs, in a new host each; the growth is the
//   ratio of its two sizes' times)
//   BM_CppFrameThroughHost  the same call on a script-free host
//   BM_CppFunctionDirect  an empty C++ function called through a pointer
#include "benchwindow.h"
#include "clocks.h"
#include "tempfolder.h"

#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

typedef std::chrono::steady_clock Clock;

// The folder's path with a slash at the end; no folder, no benchmark.
static std::string folderOf(const TempFolder& folder)
{
    if (folder.path.empty())
        abort();
    return folder.path + "/";
}

static void writeFile(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size())
        abort();
    fclose(file);
}

static std::string readFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        abort();
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    fclose(file);
    return text;
}

static std::string versionLine(int version)
{
    return "\nint version = " + std::to_string(version) + ";\n";
}

static void writeEmptyScript(const std::string& path)
{
    writeFile(path, "void angelscript_init() {}\n"
                    "void angelscript_frame(float deltatime) {}\n"
                    "void angelscript_quit() {}\n" +
                        versionLine(0));
}

static int scriptVersion(vorn_AngelScript* host)
{
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule(Zstr_Chars(&host->moduleName));
    int index = module != nullptr ? module->GetGlobalVarIndexByName("version") : -1;
    return index < 0 ? -1 : *static_cast<int*>(module->GetAddressOfGlobalVar(index));
}

static bool reloadPending(vorn_AngelScript* host)
{
    pthread_mutex_lock(&host->reloadLock);
    bool pending = host->reloadPending;
    pthread_mutex_unlock(&host->reloadLock);
    return pending;
}

// A save is a truncation and then a write, and the watcher may report each:
// a late report must not pass for the next save's notice, so it is let in
// and answered before the next save.
static void settle(vorn_AngelScript* host)
{
    for (int quiet = 0; quiet < 10;)
    {
        usleep(10000);
        quiet++;
        if (reloadPending(host))
        {
            vorn_RunAngelScriptFrame(host, 0.016f);
            quiet = 0;
        }
    }
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The game names its assets from the repository's top, as the example runs.
static void startLikeTheExample(void)
{
    if (chdir(VORN_SOURCE_DIR) != 0)
        abort();
    setenv("ALSOFT_DRIVERS", "null", 0);
    BenchWindow_Open("bench_script", 640, 480);
    Audio_Init(nullptr);
    AssetManager_Init();
}

static void BM_RebuildLatency(benchmark::State& state)
{
    std::string game = readFile("scripts/angel.cpp");
    TempFolder made("vorn-bench-");
    std::string folder = folderOf(made);
    std::string mainFile = folder + "angel.cpp";
    writeFile(mainFile, game + versionLine(0));
    Log_SetLevel(0);
    vorn_AngelScript* host = vorn_InitAngelScript(mainFile.c_str(), folder.c_str(), "bench");
    vorn_RunAngelScriptInit(host);
    vorn_RunAngelScriptFrame(host, 0.016f);
    const int saves = 50;
    std::vector<double> total, watch, rebuild;
    for (auto _ : state)
    {
        total.clear();
        watch.clear();
        rebuild.clear();
        for (int version = 1; version <= saves; version++)
        {
            settle(host);
            writeFile(mainFile, game + versionLine(version));
            Clock::time_point closed = Clock::now();
            while (!reloadPending(host))
                usleep(20);
            Clock::time_point noticed = Clock::now();
            vorn_RunAngelScriptFrame(host, 0.016f);
            Clock::time_point ran = Clock::now();
            if (scriptVersion(host) != version)
                state.SkipWithError("the rebuilt module did not run the new code");
            total.push_back(millisecondsBetween(closed, ran));
            watch.push_back(millisecondsBetween(closed, noticed));
            rebuild.push_back(millisecondsBetween(noticed, ran));
        }
        state.SetIterationTime(median(total) / 1000.0);
    }
    state.counters["median_ms"] = median(total);
    state.counters["watch_ms"] = median(watch);
    state.counters["rebuild_ms"] = median(rebuild);
    state.counters["watch_share"] = median(watch) / (median(watch) + median(rebuild));
    vorn_DeinitAngelScript(host);
    Log_SetLevel(4);
}
BENCHMARK(BM_RebuildLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A frame of the script an iteration, under range(0) as the frame limit.
static void runFrames(benchmark::State& state, const std::string& mainFile)
{
    Log_SetLevel(0);
    vorn_AngelScript* host = vorn_InitAngelScript(mainFile.c_str(), nullptr, "frame");
    host->frameLimitMs = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        vorn_RunAngelScriptFrame(host, 0.016f);
    vorn_DeinitAngelScript(host);
    Log_SetLevel(4);
}

static void BM_ScriptFrameEmpty(benchmark::State& state)
{
    TempFolder made("vorn-bench-");
    std::string folder = folderOf(made);
    std::string mainFile = folder + "main.cpp";
    writeEmptyScript(mainFile);
    runFrames(state, mainFile);
}
BENCHMARK(BM_ScriptFrameEmpty)->Arg(VORN_SCRIPT_FRAME_LIMIT_MS);
BENCHMARK(BM_ScriptFrameEmpty)->Name("BM_ScriptFrameEmptyUnguarded")->Arg(0);

// A frame of one script loop of range(1) iterations, under range(0) as its
// limit: the difference of two lengths is what an iteration costs.
static void BM_ScriptLoop(benchmark::State& state)
{
    TempFolder made("vorn-bench-");
    std::string folder = folderOf(made);
    std::string mainFile = folder + "main.cpp";
    writeFile(mainFile, "int n = 0;\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) { for (int i = 0; i < " +
                            std::to_string(state.range(1)) +
                            "; i++) n++; }\n"
                            "void angelscript_quit() {}\n");
    runFrames(state, mainFile);
}
BENCHMARK(BM_ScriptLoop)->Args({VORN_SCRIPT_FRAME_LIMIT_MS, 1000})->Args({VORN_SCRIPT_FRAME_LIMIT_MS, 3000});
BENCHMARK(BM_ScriptLoop)->Name("BM_ScriptLoopUnguarded")->Args({0, 1000})->Args({0, 3000});

// A host between frames for range(0) seconds: its guard's thread looks and
// finds no call, as it does most of a game's time.
static void BM_GuardIdle(benchmark::State& state)
{
    TempFolder made("vorn-bench-");
    std::string mainFile = folderOf(made) + "main.cpp";
    writeEmptyScript(mainFile);
    Log_SetLevel(0);
    vorn_AngelScript* host = vorn_InitAngelScript(mainFile.c_str(), nullptr, "idle");
    // Its end, the module's discard, is then no call that a look may find,
    // so that every look a count sees is one at no call.
    host->initLimitMs = 0;
    for (auto _ : state)
        sleep(static_cast<unsigned>(state.range(0)));
    vorn_DeinitAngelScript(host);
    Log_SetLevel(4);
}
BENCHMARK(BM_GuardIdle)->Arg(2)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond);

static void BM_GameFrame(benchmark::State& state)
{
    Log_SetLevel(0);
    vorn_AngelScript* host = vorn_InitAngelScript("scripts/angel.cpp", nullptr, "game");
    vorn_RunAngelScriptInit(host);
    host->frameLimitMs = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        vorn_RunAngelScriptFrame(host, 0.016f);
    vorn_DeinitAngelScript(host);
    Log_SetLevel(4);
}
BENCHMARK(BM_GameFrame)->Arg(VORN_SCRIPT_FRAME_LIMIT_MS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame)->Name("BM_GameFrameUnguarded")->Arg(0)->Unit(benchmark::kMicrosecond);

static void BM_FirstStackOverflow(benchmark::State& state)
{
    TempFolder made("vorn-bench-");
    std::string folder = folderOf(made);
    std::string mainFile = folder + "main.cpp";
    writeFile(mainFile, "void dive() { dive(); }\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) { dive(); }\n"
                        "void angelscript_quit() {}\n");
    Log_SetLevel(0);
    std::vector<double> cpu;
    for (auto _ : state)
    {
        vorn_AngelScript* host = vorn_InitAngelScript(mainFile.c_str(), nullptr, "overflow");
        double start = threadCpuMs();
        vorn_RunAngelScriptFrame(host, 0.016f);
        double used = threadCpuMs() - start;
        vorn_DeinitAngelScript(host);
        cpu.push_back(used);
        state.SetIterationTime(used / 1000.0);
    }
    // The process's first overflow also finds no freed memory to reuse.
    state.counters["first_cpu_ms"] = cpu[0];
    state.counters["median_cpu_ms"] = median(cpu);
    Log_SetLevel(4);
}
BENCHMARK(BM_FirstStackOverflow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The CPU time of the given step of a host on the script, once for each
// iteration, in a new host each time.
enum CostedStep
{
    CostBuild,
    CostInit,
    CostDestruction,
};

static void costOf(benchmark::State& state, const std::string& code, CostedStep step)
{
    TempFolder made("vorn-bench-");
    std::string mainFile = folderOf(made) + "main.cpp";
    writeFile(mainFile, code + "\nvoid angelscript_frame(float deltatime) {}\nvoid angelscript_quit() {}\n");
    Log_SetLevel(0);
    for (auto _ : state)
    {
        double start = threadCpuMs();
        vorn_AngelScript* host = vorn_InitAngelScript(mainFile.c_str(), nullptr, "cost");
        double built = threadCpuMs();
        host->initLimitMs = 0;
        vorn_RunAngelScriptInit(host);
        double initialised = threadCpuMs();
        vorn_DeinitAngelScript(host);
        double gone = threadCpuMs();
        double ms = step == CostBuild  ? built - start
                    : step == CostInit ? initialised - built
                                       : gone - initialised;
        state.SetIterationTime(ms / 1000.0);
    }
    Log_SetLevel(4);
}

// Three runs of a costed step, each timed by itself.
static void costed(benchmark::internal::Benchmark* run)
{
    run->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// An init that runs the statement range(0) times, after the declarations.
static std::string initLoop(const benchmark::State& state, const char* declarations, const char* statement)
{
    return std::string(declarations) + "void angelscript_init()\n{\n    for (int i = 0; i < " +
           std::to_string(state.range(0)) + "; i++) " + statement + "\n}\n";
}

static void BM_BuildStatements(benchmark::State& state)
{
    std::string code = "int x = 0;\nvoid angelscript_init() {}\n";
    for (int f = 0; f < 100; f++)
    {
        code += "void f" + std::to_string(f) + "()\n{\n";
        for (int64_t i = 0; i < state.range(0) / 100; i++)
            code += "    x += " + std::to_string(i) + ";\n";
        code += "}\n";
    }
    costOf(state, code, CostBuild);
}
BENCHMARK(BM_BuildStatements)->Arg(25000)->Arg(50000)->Apply(costed);

static void BM_BuildFunctions(benchmark::State& state)
{
    std::string code = "int x = 0;\nvoid angelscript_init() {}\n";
    for (int64_t f = 0; f < state.range(0); f++)
        code += "void f" + std::to_string(f) + "() { x++; }\n";
    costOf(state, code, CostBuild);
}
BENCHMARK(BM_BuildFunctions)->Arg(5000)->Arg(10000)->Apply(costed);

static void BM_BuildArrayList(benchmark::State& state)
{
    std::string code = "void angelscript_init() {}\narray<int> list = {0";
    for (int64_t i = 1; i < state.range(0); i++)
        code += ", " + std::to_string(i % 1000);
    costOf(state, code + "};\n", CostBuild);
}
BENCHMARK(BM_BuildArrayList)->Arg(50000)->Arg(100000)->Apply(costed);

static void BM_DestroyChain(benchmark::State& state)
{
    costOf(state,
           initLoop(state, "class Node { Node@ next; }\nNode@ head;\n",
                    "{ Node n; @n.next = head; @head = n; }"),
           CostDestruction);
}
BENCHMARK(BM_DestroyChain)->Arg(5000)->Arg(10000)->Apply(costed);

static void BM_FillHandles(benchmark::State& state)
{
    costOf(state, initLoop(state, "class Tile {}\nTile t;\narray<Tile@> map;\n", "map.insertLast(t);"),
           CostInit);
}
BENCHMARK(BM_FillHandles)->Arg(25000)->Arg(50000)->Apply(costed);

static void emptyInit(void) {}

static void emptyFrame(float deltaTime)
{
    benchmark::DoNotOptimize(deltaTime);
}

static void BM_CppFrameThroughHost(benchmark::State& state)
{
    vorn_AngelScript* host = vorn_InitAngelCpp(emptyInit, emptyFrame, emptyInit);
    for (auto _ : state)
        vorn_RunAngelScriptFrame(host, 0.016f);
    vorn_DeinitAngelScript(host);
}
BENCHMARK(BM_CppFrameThroughHost);

static void BM_CppFunctionDirect(benchmark::State& state)
{
    AngelCppFrameCallback frame = emptyFrame;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(frame);
        frame(0.016f);
    }
}
BENCHMARK(BM_CppFunctionDirect);

int main(int argc, char** argv)
{
    startLikeTheExample();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Audio_Deinit();
    return 0;
}
