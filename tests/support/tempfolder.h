// A temporary folder of a test's own: made under /tmp when the TempFolder is
// made, and removed with everything in it when it goes, however the test
// ended. It needs nothing but the C library, so the benchmarks build it in too.
#pragma once
#include <sys/types.h>

#include <string>

struct TempFolder
{
    // Makes /tmp/<prefix> followed by six characters of its own.
    explicit TempFolder(const char* prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path; // without a slash at the end; empty when it could not be made

  private:
    // A child forked from the maker that ends through exit() must not remove
    // the folder its parent goes on using.
    pid_t maker_;
};
