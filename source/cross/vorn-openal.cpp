// vorn-openal: the report of pending OpenAL errors. Errors are only reported;
// the caller decides whether one matters.
#include "vorn/vorn-openal.h"
#include "vorn/vorn-logger.h"

#include <AL/al.h>

// Called with the caller's file path and line, which appear in the log. It returns true when an
// error was pending, so the caller can test the result and react.
bool check_al_errors(const char* path, int32_t line)
{
    // Only the one pending error is read, and alGetError clears it. A second error that occurred
    // earlier is not reported.
    ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return false;
    // The location is printed without a newline, so the description from the switch finishes the
    // same log line.
    Log_ErrorF("OpenAL error at %s : %d ", path, line);
    switch (error)
    {
    case AL_INVALID_NAME:
        Log_Error("AL_INVALID_NAME: a bad name (ID) was passed to an OpenAL function\n");
        break;
    case AL_INVALID_ENUM:
        Log_Error("AL_INVALID_ENUM: an invalid enum value was passed to an OpenAL function\n");
        break;
    case AL_INVALID_VALUE:
        Log_Error("AL_INVALID_VALUE: an invalid value was passed to an OpenAL function\n");
        break;
    case AL_INVALID_OPERATION:
        Log_Error("AL_INVALID_OPERATION: the requested operation is not valid\n");
        break;
    case AL_OUT_OF_MEMORY:
        Log_Error("AL_OUT_OF_MEMORY: the requested operation resulted in OpenAL running out of memory\n");
        break;
    default:
        Log_ErrorF("UNKNOWN AL ERROR: %d\n", error);
        break;
    }
    return true;
}
