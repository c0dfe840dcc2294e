// Helpers shared by the tests: capturing standard output and running a
// function in a child process.
#pragma once
#include <stddef.h>
#include <sys/types.h>

#include <functional>
#include <string>

// Runs body with standard output redirected; returns what it printed.
std::string CaptureStdout(const std::function<void()>& body);

struct ChildResult
{
    bool exited;      // ended through exit()
    int exitStatus;   // when exited
    int signal;       // when killed by a signal, else 0
    std::string out;  // standard output
    std::string err;  // standard error
};

// Forks, feeds stdinText to the child's standard input, runs body there and
// exits 0 when it returns.
ChildResult RunInChild(const std::function<void()>& body, const std::string& stdinText = "");

// Forks a child that the kernel kills as soon as the calling thread ends,
// however it ends, so that load a test starts never outlives it. Returns 0
// in the child, the child's pid here, -1 when fork failed.
pid_t ForkTiedToParent(void);

// Ends the test program when a call that should have been stopped freezes
// it instead: a frozen test would only end at the test runner's timeout.
// Armed for as long as it is in scope.
struct FreezeAlarm
{
    explicit FreezeAlarm(unsigned seconds);
    ~FreezeAlarm();
};

// Whether text holds part, and how many times, counted without overlaps.
bool Contains(const std::string& text, const std::string& part);
int CountOf(const std::string& text, const std::string& part);

// Whether text is UTF-8 made of whole characters, none cut in two.
bool IsWholeUtf8(const std::string& text);

std::string ReadFileText(const std::string& path);
// Replaces a file's text in one write, as an editor's save does; false when
// it could not.
bool WriteFileText(const std::string& path, const std::string& text);

// Runs a shell command; returns its standard output without trailing newlines.
std::string RunCommand(const std::string& command);

// The X id of the first visible window of that title, waiting up to the given
// seconds for it to appear; empty when none did.
std::string FindWindowId(const std::string& title, int seconds);

// Bytes the process holds on the heap now: the sanitizer's own count in the
// sanitizer build (its allocator leaves the C library's figures empty), the
// C library's otherwise. Two readings around a repeated call show a leak.
size_t HeapBytesInUse();
