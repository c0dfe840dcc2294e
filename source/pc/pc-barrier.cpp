// pc-barrier: the process-wide memory barrier over Linux's membarrier call.
#include "vorn/vorn-barrier.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

// Registration runs at most once per process, and available_ keeps its result; it stays false if
// the register command failed.
static pthread_once_t once_ = PTHREAD_ONCE_INIT;
static bool available_ = false;

static int membarrier(int command)
{
    return static_cast<int>(syscall(__NR_membarrier, command, 0, 0));
}

static void registerProcess(void)
{
    available_ = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

bool Barrier_Prepare(void)
{
    // pthread_once lets the first caller run registration while any others wait, so every call
    // returns that first result.
    pthread_once(&once_, registerProcess);
    return available_;
}

void Barrier_Heavy(void)
{
    // The expedited command needs the registration first, and its result is ignored.
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}
