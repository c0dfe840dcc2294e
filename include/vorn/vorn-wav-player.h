// vorn-wav-player: short sounds read from RIFF/WAVE files into the backend's
// static voices.
#pragma once
#include "vorn-sound.h"

void WavPlayer_Init(void);
void WavPlayer_Deinit(void);
Sound WavPlayer_LoadSound(const char* path);
void WavPlayer_PlaySound(Sound* sound);
void WavPlayer_PauseSound(Sound* sound);
void WavPlayer_ResumeSound(Sound* sound);
void WavPlayer_StopSound(Sound* sound);
uint64_t WavPlayer_GetSoundSizeBytes(Sound* sound);
uint32_t WavPlayer_GetSoundElapsedMs(Sound* sound);
void WavPlayer_SetSoundElapsedMs(Sound* sound, uint32_t ms);
