// vorn-mp3-player: MP3 music decoded from memory and streamed through the
// backend's one streaming source; music always loops.
#pragma once
#include "vorn-sound.h"

void Mp3Player_Init(void);
void Mp3Player_Deinit(void);
Sound Mp3Player_LoadSound(const char* path);
void Mp3Player_PlaySound(Sound* sound);
void Mp3Player_PauseSound(Sound* sound);
void Mp3Player_ResumeSound(Sound* sound);
void Mp3Player_StopSound(Sound* sound);
uint64_t Mp3Player_GetSoundSizeBytes(Sound* sound);
uint32_t Mp3Player_GetSoundElapsedMs(Sound* sound);
void Mp3Player_SetSoundElapsedMs(Sound* sound, uint32_t ms);
vornAudioStateEnum Mp3Player_GetSoundStatus(Sound* sound);
