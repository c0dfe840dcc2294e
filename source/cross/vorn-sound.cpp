// vorn-sound: the Sound record: creation, the empty sound, the looping flag
// and the channel count of a sample format.
#include "vorn/vorn-sound.h"
#include "vorn/vorn-logger.h"

#include <stdlib.h>

// Makes and reads Sound records: Sound_Create mallocs one and sets it empty, meaning voice -1,
// type SoundTypeWav and not looping, and returns null as is when malloc fails. A sample format
// gives its channel count, 0 for any format not listed.
Sound* Sound_Create(void)
{
    Sound* sound = static_cast<Sound*>(malloc(sizeof(Sound)));
    if (sound != nullptr)
        Sound_InitEmpty(sound);
    return sound;
}

void Sound_InitEmpty(Sound* sound)
{
    Sound_Init(sound, -1, SoundTypeWav);
}

void Sound_Init(Sound* sound, int32_t voice, uint32_t type)
{
    sound->voice = voice;
    sound->type = type;
    sound->looping = false;
}

uint32_t Sound_FormatToChannels(uint32_t format)
{
    switch (format)
    {
    case Mono8:
    case Mono16:
        return 1;
    case Stereo8:
    case Stereo16:
        return 2;
    default:
        return 0;
    }
}

bool Sound_GetLooping(const Sound* sound)
{
    return sound->looping;
}

void Sound_ToString(const Sound* sound)
{
    if (sound == nullptr)
        return;
    static const char* const labels[] = {"Ogg", "Wav", "Mp3"};
    // A type of 3 or more is logged as "Unknown" instead of being read past the three labels.
    const char* label = sound->type < 3 ? labels[sound->type] : "Unknown";
    Log_InfoF("Sound: voice: %d, type %s\n", sound->voice, label);
}
