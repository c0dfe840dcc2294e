// vorn-audio: the voice layer. It owns the table of loaded sounds, starts and
// ends the players and the backend, and hands every per-sound operation to
// the player of the sound's type.
#pragma once
#include "vorn-sound.h"

extern "C"
{
    void Audio_Init(void* platformParameter);
    void Audio_Deinit(void);
    Sound* Audio_LoadSound(const char* path, uint32_t type);
    void Audio_PlaySound(Sound* sound);
    void Audio_PauseSound(Sound* sound);
    void Audio_ResumeSound(Sound* sound);
    void Audio_StopSound(Sound* sound);
    uint64_t Audio_GetSoundSizeBytes(Sound* sound);
    uint32_t Audio_GetSoundElapsedMs(Sound* sound);
    vornAudioStateEnum Audio_GetSoundStatus(Sound* sound);
    void Audio_SetSoundElapsedMs(Sound* sound, uint32_t ms);
    void Audio_SetSoundMasterVolume(void);
    void Audio_SetMusicMasterVolume(void);

    // The per-frame refill of the music stream (in the backend); the
    // platform's display callback calls it before the frame callback.
    void Audio_Update(void);
}

void Audio_SetUserMusicVolume(float volume);
