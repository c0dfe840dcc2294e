// vorn-logger: the process-wide log with its level and the ring of saved
// lines that a program can show on screen.
#pragma once
#include <stdint.h>

void Log_Info(const char* text);
void Log_Warning(const char* text);
void Log_Error(const char* text);
// A formatted message longer than 255 characters is cut to them: whole
// characters, with its line end kept when it has one.
void Log_InfoF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log_WarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log_ErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log_SetLevel(int32_t level);
void Log_SaveLines(int32_t lines);
const char* Log_GetLine(int32_t index);
const char* Log_GetLastLine(int32_t countBack);
int32_t Log_GetLineIndex(void);
void Log_ResetLineIndexTo(int32_t index);
char* vorn_GetLogBuffer(void);
