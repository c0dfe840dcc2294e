// vorn-audio: the voice layer. It owns the table of 256 sound records, which
// only grows until Audio_Deinit, and dispatches every per-sound operation to
// the player of the sound's type.
#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-mp3-player.h"
#include "vorn/vorn-ogg-player.h"
#include "vorn/vorn-openal.h"
#include "vorn/vorn-wav-player.h"

#include <stdlib.h>

// The table holds 256 records. Records are handed out in order and none is reused before
// Audio_Deinit, so at most 256 loads can ever succeed in one start.
static const int32_t SoundTableSize = 256;

// Audio_Init sets this and Audio_Deinit clears it, so a second Audio_Init is refused but one that
// follows a deinit builds a fresh table.
static bool started_ = false;
// This is null before Audio_Init, after Audio_Deinit, or when the malloc in Audio_Init failed.
// Audio_LoadSound refuses to load while it is null.
static Sound* sounds = nullptr;
// Index of the next record to hand out, from 0 to 256. Only a successful load advances it, so
// failed loads cost no slot.
static int32_t firstFreeVoice = 0;

void Audio_Init(void* platformParameter)
{
    // A second start would hand out the records and the players' slots of
    // the sounds already loaded once more.
    if (started_)
    {
        Log_Warning("Audio_Init called again: the loaded sounds stay\n");
        return;
    }
    started_ = true;
    // If malloc fails, the loop below is skipped and the players still start. Every later load is
    // then refused by the null check in Audio_LoadSound.
    sounds = static_cast<Sound*>(malloc(sizeof(Sound) * SoundTableSize));
    for (int32_t i = 0; sounds != nullptr && i < SoundTableSize; i++)
        Sound_InitEmpty(&sounds[i]);
    Audio_Platform_Init(platformParameter);
    WavPlayer_Init();
    OggPlayer_Init();
    Mp3Player_Init();
    firstFreeVoice = 0;
}

void Audio_Deinit(void)
{
    Audio_Platform_Deinit();
    WavPlayer_Deinit();
    OggPlayer_Deinit();
    Mp3Player_Deinit();
    // Records returned by Audio_LoadSound point into this table, so callers' Sound pointers must
    // not be used once it is freed.
    for (int32_t i = 0; sounds != nullptr && i < SoundTableSize; i++)
        Sound_InitEmpty(&sounds[i]);
    free(sounds);
    sounds = nullptr;
    // Resetting the counter and the flag lets a later Audio_Init start again from slot 0.
    firstFreeVoice = 0;
    started_ = false;
}

Sound* Audio_LoadSound(const char* path, uint32_t type)
{
    if (sounds == nullptr)
    {
        Log_ErrorF("Audio is not started, cannot load %s\n", path);
        return nullptr;
    }
    // After 256 successful loads, firstFreeVoice is 256 and every further call lands here and
    // returns null.
    if (firstFreeVoice >= SoundTableSize)
    {
        Log_Error("Cannot load any more sounds, all voices in use\n");
        return nullptr;
    }
    Sound loaded;
    // Starting from the empty record lets the default case fall through to the voice check below
    // and be reported as a failed load.
    Sound_InitEmpty(&loaded);
    switch (type)
    {
    case SoundTypeOgg:
        loaded = OggPlayer_LoadSound(path);
        break;
    case SoundTypeWav:
        loaded = WavPlayer_LoadSound(path);
        break;
    case SoundTypeMp3:
        loaded = Mp3Player_LoadSound(path);
        break;
    default:
        // No player owns it: a record here would answer as a loaded sound.
        Log_ErrorF("Unknown sound type %u\n", type);
        break;
    }
    // A negative voice means either the player did not load the file or no player matched the
    // type. In both cases no slot is taken.
    if (loaded.voice < 0)
    {
        Log_ErrorF("Failed to load sound from file %s\n", path);
        return nullptr;
    }
    Log_InfoF("Loaded sound to slot %d\n", firstFreeVoice);
    // Only voice, type and looping are copied into the table record. The pointer returned stays
    // valid until Audio_Deinit frees the table.
    Sound* record = &sounds[firstFreeVoice];
    record->voice = loaded.voice;
    record->type = type;
    record->looping = loaded.looping;
    firstFreeVoice++;
    return record;
}

// Null, the empty sound and any sound without a voice reach no player.
static bool hasVoice(const Sound* sound)
{
    return sound != nullptr && sound->voice >= 0;
}

void Audio_PlaySound(Sound* sound)
{
    if (!hasVoice(sound))
        return;
    // Dispatch by type: a sound with a voice but an unrecognised type falls through every branch
    // and nothing happens.
    if (sound->type == SoundTypeOgg)
        OggPlayer_PlaySound(sound);
    else if (sound->type == SoundTypeWav)
        WavPlayer_PlaySound(sound);
    else if (sound->type == SoundTypeMp3)
        Mp3Player_PlaySound(sound);
}

void Audio_PauseSound(Sound* sound)
{
    if (!hasVoice(sound))
        return;
    if (sound->type == SoundTypeOgg)
        OggPlayer_PauseSound(sound);
    else if (sound->type == SoundTypeWav)
        WavPlayer_PauseSound(sound);
    else if (sound->type == SoundTypeMp3)
        Mp3Player_PauseSound(sound);
}

void Audio_ResumeSound(Sound* sound)
{
    if (!hasVoice(sound))
        return;
    if (sound->type == SoundTypeOgg)
        OggPlayer_ResumeSound(sound);
    else if (sound->type == SoundTypeWav)
        WavPlayer_ResumeSound(sound);
    else if (sound->type == SoundTypeMp3)
        Mp3Player_ResumeSound(sound);
}

void Audio_StopSound(Sound* sound)
{
    if (!hasVoice(sound))
        return;
    if (sound->type == SoundTypeOgg)
        OggPlayer_StopSound(sound);
    else if (sound->type == SoundTypeWav)
        WavPlayer_StopSound(sound);
    else if (sound->type == SoundTypeMp3)
        Mp3Player_StopSound(sound);
}

uint64_t Audio_GetSoundSizeBytes(Sound* sound)
{
    // Null, voiceless and unrecognised sounds all report 0 bytes.
    if (!hasVoice(sound))
        return 0;
    if (sound->type == SoundTypeOgg)
        return OggPlayer_GetSoundSizeBytes(sound);
    if (sound->type == SoundTypeWav)
        return WavPlayer_GetSoundSizeBytes(sound);
    if (sound->type == SoundTypeMp3)
        return Mp3Player_GetSoundSizeBytes(sound);
    return 0;
}

uint32_t Audio_GetSoundElapsedMs(Sound* sound)
{
    if (!hasVoice(sound))
        return 0;
    if (sound->type == SoundTypeOgg)
        return OggPlayer_GetSoundElapsedMs(sound);
    if (sound->type == SoundTypeWav)
        return WavPlayer_GetSoundElapsedMs(sound);
    if (sound->type == SoundTypeMp3)
        return Mp3Player_GetSoundElapsedMs(sound);
    return 0;
}

vornAudioStateEnum Audio_GetSoundStatus(Sound* sound)
{
    if (!hasVoice(sound))
        return Invalid;
    if (sound->type == SoundTypeOgg)
        return OggPlayer_GetSoundStatus(sound);
    // WAV status is read from Audio_GetStaticBufferStatus, not from a WavPlayer call as the other
    // types are.
    if (sound->type == SoundTypeWav)
        return Audio_GetStaticBufferStatus(sound);
    if (sound->type == SoundTypeMp3)
        return Mp3Player_GetSoundStatus(sound);
    return Invalid;
}

void Audio_SetSoundElapsedMs(Sound* sound, uint32_t ms)
{
    if (!hasVoice(sound))
        return;
    if (sound->type == SoundTypeOgg)
        OggPlayer_SetSoundElapsedMs(sound, ms);
    else if (sound->type == SoundTypeWav)
        WavPlayer_SetSoundElapsedMs(sound, ms);
    else if (sound->type == SoundTypeMp3)
        Mp3Player_SetSoundElapsedMs(sound, ms);
}

// Volume control is not offered on this platform.
void Audio_SetSoundMasterVolume(void) {}

void Audio_SetMusicMasterVolume(void) {}

// The float argument is ignored.
void Audio_SetUserMusicVolume(float) {}
