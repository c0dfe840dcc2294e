// vorn-openal: what the voice layer and the players call on the OpenAL
// backend, which source/pc/pc-audio-openal.cpp implements: device and
// context, 256 static voices that hold whole sounds, and the one streaming
// source that the music players refill through a callback (Audio_Update,
// vorn-audio.h, drives the stream). The report of pending OpenAL errors,
// check_al_errors, is vorn-openal.cpp's own.
#pragma once
#include "vorn-sound.h"

static const int32_t StaticVoiceCount = 256;
static const uint32_t StreamingBufferBytes = 4096;

void Audio_Platform_Init(void* platformParameter);
void Audio_Platform_Deinit(void);
int32_t vornFormatToOpenAL(uint32_t format);

// Takes a free voice and hands out a block of size bytes to fill; null and
// voice -1 when none is free or the backend never started.
void* Audio_OpenStaticBuffer(int32_t* voice, uint64_t size, uint32_t frequency, uint32_t format);
// Uploads the block and releases it. An upload OpenAL rejects frees the voice
// again, sets the sound's voice to -1 and answers false.
bool Audio_CloseStaticBuffer(Sound* sound, void* block, uint64_t size);
void Audio_PlayStaticBuffer(Sound* sound);
void Audio_StopStaticBuffer(Sound* sound);
void Audio_PauseStaticBuffer(Sound* sound, bool pause);
uint64_t Audio_GetStaticBufferSize(Sound* sound);
uint32_t Audio_GetStaticBufferElapsedMs(Sound* sound);
void Audio_SetStaticBufferElapsedMs(Sound* sound, uint32_t ms);
vornAudioStateEnum Audio_GetStaticBufferStatus(Sound* sound);

// The stream belongs to the voice and the type of the sound that last
// started it: Ogg and MP3 slot numbers overlap.
void Audio_Platform_SetCallback(AudioStreamCallback callback);
void Audio_Platform_StartStream(Sound* sound, uint32_t frequency, uint32_t format);
void Audio_Platform_PauseStream(Sound* sound);
void Audio_Platform_ResumeStream(Sound* sound);
void Audio_Platform_StopStream(Sound* sound);
// Stopped unless the sound owns the stream; otherwise the source's state,
// except that a stream that ran dry reads as the game left it (Audio_Update
// starts a dry stream that should be playing again).
vornAudioStateEnum Audio_Platform_GetStreamStatus(const Sound* sound);

// Logs the pending OpenAL error, if any; true when there was one.
bool check_al_errors(const char* path, int32_t line);
