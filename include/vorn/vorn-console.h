// vorn-console: text written to standard output inside an ANSI colour.
#pragma once
#include <stdint.h>

int32_t Console_Print(int32_t colorCode, const char* text);
int32_t Console_Printf(int32_t colorCode, const char* format, ...) __attribute__((format(printf, 2, 3)));
