// vorn-logger: the log level, the three message kinds and the ring of saved
// lines. The directory watcher reports from its own thread, so the ring and
// the formatting buffer are guarded by one mutex. A message cut to fit a
// line keeps whole characters and its line end. The log owns standard
// output's buffering, so that every line is out as soon as it ends.
#include "vorn/vorn-logger.h"
#include "vorn/vorn-console.h"
#include "vorn/vorn-util.h"

#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int32_t LineSize = 256;
static const int32_t MaxLines = 256;

static int32_t level_ = 4;
static char logBuffer[LineSize];
static char* messages[MaxLines];
static int32_t lineAmount = 0;
static int32_t nextSaveIndex = 0;
static bool saveLinesOn = false;
static const char empty[1] = {0};
static std::recursive_mutex logMutex;

// Output that goes to a pipe or a file (tee, an IDE, a log file) would be
// held back in whole blocks until exit and lost to a kill. Set before main,
// ahead of any output, so that it also covers text printed without the log.
static const int lineBuffered_ = setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

enum LogKind
{
    KindInfo = 1,
    KindWarning = 2,
    KindError = 3,
};

// A line cut to LineSize - 1 characters keeps whole characters and its line
// end, so that the next message starts a line of its own.
static void keepLineEnd(char* line, bool endsLine)
{
    size_t end = Utf8_WholeLength(line, LineSize - 1 - (endsLine ? 1 : 0));
    if (endsLine)
        line[end++] = '\n';
    line[end] = '\0';
}

static void saveLine(const char* text)
{
    if (!saveLinesOn)
        return;
    size_t length = strlen(text);
    snprintf(messages[nextSaveIndex], LineSize, "%s", text);
    if (length >= static_cast<size_t>(LineSize))
        keepLineEnd(messages[nextSaveIndex], text[length - 1] == '\n');
    nextSaveIndex = (nextSaveIndex + 1) % lineAmount;
}

// Caller holds logMutex.
static void emit(int32_t kind, const char* text)
{
    saveLine(text);
    if (kind == KindWarning)
        Console_Print(36, "[Warning] ");
    else if (kind == KindError)
        Console_Print(35, "[Error] ");
    printf("%s", text);
}

static void logPlain(int32_t kind, const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    if (level_ < kind)
        return;
    emit(kind, text);
}

// Whether a format's expansion, too long for the buffer, ends a line: only
// the whole expansion can tell, as its last argument may hold the line end.
static bool expansionEndsLine(const char* format, va_list args, int length)
{
    char* whole = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (whole == nullptr)
        return false;
    vsnprintf(whole, static_cast<size_t>(length) + 1, format, args);
    bool ends = whole[length - 1] == '\n';
    free(whole);
    return ends;
}

static void logFormatted(int32_t kind, const char* format, va_list args)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    if (level_ < kind)
        return;
    memset(logBuffer, 0, sizeof(logBuffer));
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(logBuffer, sizeof(logBuffer), format, args);
    if (length >= LineSize)
        keepLineEnd(logBuffer, expansionEndsLine(format, again, length));
    va_end(again);
    emit(kind, logBuffer);
}

void Log_Info(const char* text)
{
    logPlain(KindInfo, text);
}

void Log_Warning(const char* text)
{
    logPlain(KindWarning, text);
}

void Log_Error(const char* text)
{
    logPlain(KindError, text);
}

#define LOG_FORMATTED(kind)                                                                                  \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    logFormatted(kind, format, args);                                                                        \
    va_end(args)

void Log_InfoF(const char* format, ...)
{
    LOG_FORMATTED(KindInfo);
}

void Log_WarningF(const char* format, ...)
{
    LOG_FORMATTED(KindWarning);
}

void Log_ErrorF(const char* format, ...)
{
    LOG_FORMATTED(KindError);
}

void Log_SetLevel(int32_t level)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    level_ = level;
}

// The slot table holds 256 lines; a count outside 1..256 is clamped so the
// ring never writes past it nor divides by zero.
void Log_SaveLines(int32_t lines)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    Log_InfoF("Log will save %d lines\n", lines);
    if (lines < 1)
        lines = 1;
    if (lines > MaxLines)
        lines = MaxLines;
    for (int32_t i = 0; i < lines; i++)
    {
        if (messages[i] == nullptr)
            messages[i] = static_cast<char*>(malloc(LineSize));
        if (messages[i] == nullptr)
        {
            lines = i;
            break;
        }
        messages[i][0] = '\0';
    }
    if (lines == 0)
        return;
    lineAmount = lines;
    if (nextSaveIndex >= lineAmount)
        nextSaveIndex = 0;
    saveLinesOn = true;
}

const char* Log_GetLine(int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    if (!saveLinesOn || index < 0)
        return empty;
    return messages[index % lineAmount];
}

const char* Log_GetLastLine(int32_t countBack)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    if (!saveLinesOn)
        return empty;
    int32_t slot = nextSaveIndex - countBack;
    if (slot <= 0 || slot >= lineAmount)
        slot = 0;
    return messages[slot];
}

int32_t Log_GetLineIndex(void)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    return nextSaveIndex;
}

void Log_ResetLineIndexTo(int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    if (index >= 0 && index < lineAmount)
        nextSaveIndex = index;
}

char* vorn_GetLogBuffer(void)
{
    return logBuffer;
}
