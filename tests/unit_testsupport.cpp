// The test utilities that other tests lean on to end well: a child tied to
// its parent dies with it, a freeze alarm ends a frozen program, and a
// temporary folder goes with all it holds. A fault in one lets the tests
// that use it pass while load outlives them, a freeze waits for the
// runner's timeout, or folders pile up under /tmp.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tempfolder.h"
#include "testsupport.h"

// Gone, or a zombie nobody reaps: either way it runs no more.
static bool isGone(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return true;
    std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    size_t after = stat.rfind(')');
    return after == std::string::npos || stat.compare(after, 3, ") Z") == 0;
}

static bool awaitGone(pid_t pid)
{
    for (int i = 0; i < 300 && !isGone(pid); i++)
        usleep(100 * 1000);
    return isGone(pid);
}

// Forks a runner that forks the tied child, from a thread that then ends
// while the runner lives on, or from its main thread with the runner then
// ending; the tied child's pid comes back through a pipe.
static pid_t startTiedChild(bool fromThread, pid_t* runner)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    *runner = fork();
    if (*runner == 0)
    {
        auto forkOne = [&]
        {
            pid_t pid = ForkTiedToParent();
            if (pid == 0)
                for (;;)
                    pause();
            if (write(fds[1], &pid, sizeof pid) != sizeof pid)
                _exit(1);
        };
        if (fromThread)
        {
            std::thread(forkOne).join();
            sleep(60);
        }
        else
            forkOne();
        _exit(0);
    }
    pid_t pid = -1;
    if (*runner < 0 || read(fds[0], &pid, sizeof pid) != sizeof pid)
        pid = -1;
    close(fds[0]);
    close(fds[1]);
    return pid;
}

TEST(TestSupport, ATiedChildDiesWithTheThreadThatForkedIt)
{
    for (bool fromThread : {true, false})
    {
        SCOPED_TRACE(fromThread ? "forked from a thread that ended" : "forked by a process that ended");
        pid_t runner = -1;
        pid_t tied = startTiedChild(fromThread, &runner);
        ASSERT_GT(tied, 0);
        if (!fromThread)
            waitpid(runner, nullptr, 0);
        EXPECT_TRUE(awaitGone(tied));
        if (fromThread)
        {
            EXPECT_FALSE(isGone(runner)) << "the runner should outlive its thread";
        }
        kill(tied, SIGKILL);
        kill(runner, SIGKILL);
        waitpid(runner, nullptr, 0);
    }
}

// Armed while in scope, to the seconds asked; disarmed when it goes.
TEST(TestSupport, AFreezeAlarmEndsAFrozenProgramOnlyWhileInScope)
{
    pid_t frozen = fork();
    ASSERT_GE(frozen, 0);
    if (frozen == 0)
    {
        FreezeAlarm alarm(1);
        for (;;)
            pause();
    }
    // An alarm that arms nothing leaves the child frozen: killed here.
    int status = 0;
    for (int i = 0; i < 300 && waitpid(frozen, &status, WNOHANG) == 0; i++)
        usleep(100 * 1000);
    if (kill(frozen, SIGKILL) == 0)
        waitpid(frozen, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << status;
    struct itimerval left = {};
    {
        FreezeAlarm alarm(100);
        ASSERT_EQ(getitimer(ITIMER_REAL, &left), 0);
        EXPECT_GT(left.it_value.tv_sec, 90);
        EXPECT_LE(left.it_value.tv_sec, 100);
    }
    ASSERT_EQ(getitimer(ITIMER_REAL, &left), 0);
    EXPECT_EQ(left.it_value.tv_sec, 0);
    EXPECT_EQ(left.it_value.tv_usec, 0);
}

static bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The folder a whole program shares, as the large FBX fixtures are kept.
static TempFolder& programFolder()
{
    static TempFolder folder("vorn.support-program-");
    return folder;
}

// Gone with all it holds when it goes: nested folders, a FIFO, and a link
// to a folder outside, which goes without what it points at. A forked child
// that ends through exit(), running the program's exit handlers, leaves its
// parent's folders alone.
TEST(TestSupport, ATempFolderGoesWithAllItHoldsAndOnlyInTheProcessThatMadeIt)
{
    TempFolder outside("vorn.support-outside-");
    ASSERT_FALSE(outside.path.empty());
    ASSERT_TRUE(WriteFileText(outside.path + "/kept", "kept"));
    std::string path;
    {
        TempFolder folder("vorn.support-");
        path = folder.path;
        ASSERT_EQ(path.compare(0, 18, "/tmp/vorn.support-"), 0) << path;
        EXPECT_EQ(path.size(), 24u) << path;
        ASSERT_EQ(mkdir((path + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((path + "/sub/deeper").c_str(), 0700), 0);
        ASSERT_TRUE(WriteFileText(path + "/sub/deeper/file", "x"));
        ASSERT_EQ(mkfifo((path + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink(outside.path.c_str(), (path + "/link").c_str()), 0);
        ASSERT_FALSE(programFolder().path.empty());
        ChildResult child = RunInChild([] { exit(0); });
        ASSERT_TRUE(child.exited);
        EXPECT_TRUE(exists(path + "/sub/deeper/file"));
        EXPECT_TRUE(exists(programFolder().path));
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(exists(outside.path + "/kept"));
}
