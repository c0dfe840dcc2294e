// Helpers shared by the tests.
#include "testsupport.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
// GCC ships the sanitizer's runtime but not the header that declares this.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

// Small process-level helpers for tests: text searches, file reads and writes, shell commands, and
// ways of running code with its output captured. CaptureStdout and RunInChild both send output to
// an unlinked temporary file made by tempFile, then read it back from offset 0 with readAll.
// CaptureStdout does this by swapping descriptor 1 in this process; RunInChild does it in a forked
// child that the parent waits for. ForkTiedToParent and FreezeAlarm keep a stray child or a frozen
// test from running on. HeapBytesInUse picks its counter at compile time, depending on whether the
// address sanitizer is on.
size_t HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // Each search resumes at the end of the previous match, so matches never overlap: "aaaa" holds
    // "aa" twice, not three times.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        count++;
    return count;
}

bool IsWholeUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte's high bits give the sequence length: 0xxxxxxx is 1 byte, 110xxxxx is 2,
        // 1110xxxx is 3 and 11110xxx is 4. A continuation byte 10xxxxxx met as a lead, or a byte
        // of 0xF8 and above, gives 0 and fails.
        size_t bytes = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
        // A sequence that runs past the end is a character cut in two, as when a 3-byte lead sits
        // in the last two bytes.
        if (bytes == 0 || at + bytes > text.size())
            return false;
        // Every byte after the lead must have the form 10xxxxxx.
        for (size_t i = 1; i < bytes; i++)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += bytes;
    }
    return true;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WriteFileText(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure, and close still runs before the result is returned.
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && written;
}

pid_t ForkTiedToParent(void)
{
    // The calling thread waits until the child is tied: a thread that ended
    // before the child asked for the signal would send none, and the child
    // could not tell, as its parent's pid stays that of the process.
    int tied[2];
    if (pipe2(tied, O_CLOEXEC) != 0)
        return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
    {
        close(tied[1]);
        char byte;
        // The parent blocks until the child closes its write end, or until the child dies, which
        // also closes it; read then sees end of file. Only EINTR restarts the read. When fork
        // failed, pid is -1, the read is skipped and -1 is returned.
        while (pid > 0 && read(tied[0], &byte, 1) < 0 && errno == EINTR)
            ;
        close(tied[0]);
        return pid;
    }
    close(tied[0]);
    // A process gone before the signal was asked for sends none.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(1);
    // Closing the write end is what releases the parent's read, and it happens only once the tie
    // is in place.
    close(tied[1]);
    return 0;
}

FreezeAlarm::FreezeAlarm(unsigned seconds)
{
    // The default action of SIGALRM ends the process. A new alarm replaces any pending one, and
    // the destructor's alarm(0) cancels it.
    alarm(seconds);
}

FreezeAlarm::~FreezeAlarm()
{
    alarm(0);
}

std::string RunCommand(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe))
        text += buffer;
    pclose(pipe);
    // Every trailing newline is stripped, so output "a\n\n" comes back as "a".
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string FindWindowId(const std::string& title, int seconds)
{
    // The --sync search keeps waiting for a window, timeout bounds that wait, and head keeps only
    // the first id. When no window appears, the pipeline prints nothing and the result is empty.
    return RunCommand("timeout " + std::to_string(seconds) + " xdotool search --sync --onlyvisible --name '" +
                      title + "' | head -n 1");
}

static std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The writer left the offset at the end of the file; rewinding lets the whole file be read
    // from its start.
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

static int tempFile()
{
    char name[] = "/tmp/vorn-test-XXXXXX";
    int fd = mkstemp(name);
    // Unlinking at once leaves the file reachable only through fd, so it disappears when the last
    // descriptor to it closes.
    unlink(name);
    return fd;
}

std::string CaptureStdout(const std::function<void()>& body)
{
    // Flushing before the swap keeps earlier buffered output out of the capture. Flushing after
    // body keeps its output from reaching the restored descriptor.
    fflush(stdout);
    int saved = dup(1);
    int fd = tempFile();
    dup2(fd, 1);
    body();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text = readAll(fd);
    close(fd);
    return text;
}

ChildResult RunInChild(const std::function<void()>& body, const std::string& stdinText)
{
    // The three files serve as the child's stdin, stdout and stderr. The child inherits them
    // through fork, and the parent reads them after waitpid.
    int outFd = tempFile(), errFd = tempFile(), inFd = tempFile();
    if (write(inFd, stdinText.data(), stdinText.size()) < 0)
        abort();
    lseek(inFd, 0, SEEK_SET);
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        body();
        fflush(stdout);
        // _exit skips atexit handlers and stdio flushing, which is why stdout is flushed by hand
        // just before it.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult result;
    result.exited = WIFEXITED(status);
    // -1 marks a child that did not exit normally; for an abort, signal then holds SIGABRT.
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = readAll(outFd);
    result.err = readAll(errFd);
    close(outFd);
    close(errFd);
    close(inFd);
    return result;
}
