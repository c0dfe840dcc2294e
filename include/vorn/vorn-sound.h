// vorn-sound: the Sound record every loaded sound is known by and the value
// types shared by all audio code.
#pragma once
#include <stdint.h>

enum SoundType
{
    SoundTypeOgg = 0,
    SoundTypeWav = 1,
    SoundTypeMp3 = 2,
};

// Layout of PCM data handed to the backend.
enum SoundSampleFormat
{
    Mono8 = 0,
    Mono16 = 1,
    Stereo8 = 2,
    Stereo16 = 3,
};

enum vornAudioStateEnum
{
    Playing = 0,
    Paused = 1,
    Stopped = 2,
    Invalid = 3,
};

struct Sound
{
    int32_t voice; // slot in the sound's player; -1 for none
    uint32_t type; // SoundType
    bool looping;  // reaches only WAV voices: music always loops
};

// How a music player fills one streaming buffer: it writes at most size bytes
// of PCM and tells how many through written.
typedef void (*AudioStreamCallback)(int32_t voice, void* buffer, uint32_t size, uint32_t* written);

Sound* Sound_Create(void);
void Sound_InitEmpty(Sound* sound);
void Sound_Init(Sound* sound, int32_t voice, uint32_t type);
uint32_t Sound_FormatToChannels(uint32_t format);
bool Sound_GetLooping(const Sound* sound);
void Sound_SetLooping(Sound* sound, bool looping); // in the backend: it reaches the voice
void Sound_ToString(const Sound* sound);
