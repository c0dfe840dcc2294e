// Audio tests: the recording stand-in for alBufferData. The library's call
// resolves to this definition, which forwards to OpenAL's own.
#include "alupload.h"

#include <AL/al.h>
#include <dlfcn.h>

static std::vector<AlUpload> uploads_;

extern "C" void AL_APIENTRY alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                                         ALsizei frequency)
{
    const char* bytes = static_cast<const char*>(data);
    uploads_.push_back({buffer, format, frequency, size > 0 && bytes ? std::string(bytes, size) : ""});
    typedef void (*BufferDataFunction)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei);
    static BufferDataFunction real = reinterpret_cast<BufferDataFunction>(dlsym(RTLD_NEXT, "alBufferData"));
    real(buffer, format, data, size, frequency);
}

const std::vector<AlUpload>& AlUpload_All(void)
{
    return uploads_;
}

void AlUpload_Clear(void)
{
    uploads_.clear();
}
