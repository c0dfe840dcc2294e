// pc-assert: the fatal assertion handler. It stops the process in every
// build: a plain assert would vanish under NDEBUG and let the caller run on
// past a broken precondition.
#include "vorn/vorn-assert.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void AssertFunctionPrint(const char* path, int32_t line, const char* message)
{
    printf("Assert failed! %s:%d:%s\n", path, line, message);
    printf("Press enter to proceed to assert handler\n");
    fflush(stdout);
    getchar();
    fprintf(stderr, "source/pc/pc-assert.cpp: AssertFunctionPrint: Assertion `false' failed.\n");
    abort();
}

void AssertFunctionPrintf(const char* path, int32_t line, const char* format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    AssertFunctionPrint(path, line, message);
}
