// vorn-console: coloured text on standard output.
#include "vorn/vorn-console.h"
#include "vorn/vorn-util.h"

#include <stdarg.h>
#include <stdio.h>

int32_t Console_Print(int32_t colorCode, const char* text)
{
    // The text is wrapped in ANSI escapes that set colorCode and then reset to 0, so later output
    // is not coloured. The return value counts the escape bytes too: code 31 with "hi" prints 5 +
    // 2 + 4 = 11 characters.
    return printf("\33[%dm%s\33[0m", colorCode, text);
}

int32_t Console_Printf(int32_t colorCode, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* buffer = vorn_BufferVPrintf(format, args);
    // The argument list is closed once the buffer is formatted, since Console_Print takes no
    // variadic arguments.
    va_end(args);
    return Console_Print(colorCode, buffer);
}
