// bench_log: the cost of one logged line when standard output is not a
// terminal. The log line-buffers standard output, so every line is one
// write to the file, pipe or null device behind it; BM_LogLineBlockBuffered
// is the same line held in a block buffer as the C library would by
// default, the cost the line buffering is set against.
//
// Run from anywhere: build/<dir>/bench/bench_log
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "vorn/vorn-logger.h"

enum Target
{
    TargetNull,
    TargetFile,
    TargetPipe,
};

static const char* targetNames[] = {"null device", "file", "pipe"};

// Points standard output at the target for the life of the record; a pipe
// gets a reader that drains it, as tee would.
struct Redirect
{
    int saved;
    int fd;
    int pipeRead;
    std::thread reader;

    Redirect(int target, int mode)
    {
        fflush(stdout);
        saved = dup(1);
        pipeRead = -1;
        if (target == TargetPipe)
        {
            int ends[2];
            if (pipe(ends) != 0)
                abort();
            pipeRead = ends[0];
            fd = ends[1];
            reader = std::thread(drain, pipeRead);
        }
        else if (target == TargetFile)
        {
            char name[] = "/tmp/vorn-bench-log-XXXXXX";
            fd = mkstemp(name);
            unlink(name);
        }
        else
            fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        setvbuf(stdout, nullptr, mode, BUFSIZ);
    }

    ~Redirect()
    {
        fflush(stdout);
        setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        dup2(saved, 1);
        close(saved);
        close(fd);
        if (reader.joinable())
            reader.join();
    }

    static void drain(int from)
    {
        char buffer[65536];
        while (read(from, buffer, sizeof(buffer)) > 0)
        {
        }
        close(from);
    }
};

static void logLines(benchmark::State& state, int mode)
{
    int target = static_cast<int>(state.range(0));
    state.SetLabel(targetNames[target]);
    Redirect redirect(target, mode);
    int64_t n = 0;
    for (auto _ : state)
        Log_InfoF("Loaded sound to slot %d from a file of the game\n", static_cast<int>(n++ & 255));
    state.SetItemsProcessed(state.iterations());
}

static void BM_LogLineLineBuffered(benchmark::State& state)
{
    logLines(state, _IOLBF);
}

static void BM_LogLineBlockBuffered(benchmark::State& state)
{
    logLines(state, _IOFBF);
}

BENCHMARK(BM_LogLineLineBuffered)->DenseRange(TargetNull, TargetPipe);
BENCHMARK(BM_LogLineBlockBuffered)->DenseRange(TargetNull, TargetPipe);

BENCHMARK_MAIN();
