// Deep and endless recursion in a frame: the engine's stack limit ends it as
// a stack overflow at once, also beside a process that keeps the machine's
// page faults slow, never as a stop by the time limit. The engine's
// allocations are counted, so the cost of the first overflow shows without
// timing it.
#include "vorn/vorn-angelscript.h"
#include "scriptglobal.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

static std::atomic<long> engineAllocations_{0};

static void* countedAlloc(size_t size)
{
    engineAllocations_++;
    return malloc(size);
}

// Before any engine exists: the engine takes its memory functions once.
static const int memoryFunctionsSet_ = AngelScript::asSetGlobalMemoryFunctions(countedAlloc, free);

// Maps, touches and unmaps memory without end, as parallel tests do.
static pid_t startMemoryChurn(void)
{
    // Nothing else ends the churn if the test crashes or is killed before
    // it does.
    pid_t pid = ForkTiedToParent();
    if (pid != 0)
        return pid;
    for (;;)
    {
        size_t size = 8u << 20;
        char* memory = static_cast<char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (memory == MAP_FAILED)
            _exit(1);
        for (size_t at = 0; at < size; at += 4096)
            memory[at] = 1;
        munmap(memory, size);
    }
}

static int* globalOf(vorn_AngelScript* host, const char* name)
{
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("recursion");
    return static_cast<int*>(scriptGlobal(module, name));
}

TEST(ScriptStack, RecursionEndsAsAStackOverflowAtOnceBesideMemoryLoad)
{
    ASSERT_EQ(memoryFunctionsSet_, 0);
    std::string log;
    vorn_AngelScript* host = nullptr;
    log += CaptureStdout(
        [&] { host = vorn_InitAngelScript(VORN_TEST_DATA "/scripts/recursion.cpp", nullptr, "recursion"); });
    ASSERT_NE(host->frameFunction, nullptr) << log;
    pid_t churn[2] = {startMemoryChurn(), startMemoryChurn()};
    // A failed fork's -1 handed to kill() below would signal every process we may.
    for (pid_t pid : churn)
        ASSERT_GT(pid, 0);

    struct Row
    {
        const char* what;
        int depth; // 0: endless
        bool overflows;
    };
    // The first overflow comes first: it is the one that used to grow the
    // call stack step by step.
    const Row rows[] = {
        {"endless, the first time", 0, true},
        {"endless, again", 0, true},
        {"deep but within the limit", 9000, false},
        {"endless after a deep one", 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        *globalOf(host, "depthWanted") = row.depth;
        long before = engineAllocations_;
        std::string frameLog = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.016f); });
        long allocations = engineAllocations_ - before;
        EXPECT_EQ(frameLog, row.overflows
                                ? "\x1b[35m[Error] \x1b[0mAn exception 'Stack overflow' occurred when "
                                  "running angelscript function. Please correct the code and try "
                                  "again.\n"
                                  "\x1b[35m[Error] \x1b[0min 'int dive(int depth)' at recursion.cpp:9\n"
                                : "");
        if (!row.overflows)
        {
            EXPECT_EQ(*globalOf(host, "reached"), row.depth);
        }
        // Growing the call stack ten calls at a time took a thousand blocks.
        EXPECT_LT(allocations, 100);
    }
    for (pid_t pid : churn)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    vorn_DeinitAngelScript(host);
}
