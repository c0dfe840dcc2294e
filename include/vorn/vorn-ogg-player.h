// vorn-ogg-player: Ogg Vorbis music decoded from memory and streamed through the
// backend's one streaming source; music always loops.
#pragma once
#include "vorn-sound.h"

void OggPlayer_Init(void);
void OggPlayer_Deinit(void);
Sound OggPlayer_LoadSound(const char* path);
void OggPlayer_PlaySound(Sound* sound);
void OggPlayer_PauseSound(Sound* sound);
void OggPlayer_ResumeSound(Sound* sound);
void OggPlayer_StopSound(Sound* sound);
uint64_t OggPlayer_GetSoundSizeBytes(Sound* sound);
uint32_t OggPlayer_GetSoundElapsedMs(Sound* sound);
void OggPlayer_SetSoundElapsedMs(Sound* sound, uint32_t ms);
vornAudioStateEnum OggPlayer_GetSoundStatus(Sound* sound);
