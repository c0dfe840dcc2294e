// vorn-assert: the fatal assertion handler, the end of the process when a
// precondition is broken.
#pragma once
#include <stdint.h>

[[noreturn]] void AssertFunctionPrint(const char* path, int32_t line, const char* message);
[[noreturn]] void AssertFunctionPrintf(const char* path, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
