// vorn-ogg-player: Ogg Vorbis music. A load reads the whole file into memory
// and opens a decoder on it; the stream callback decodes 4096 bytes of
// 16-bit PCM at a time and rewinds at the end, so music always loops. The
// position is the decoder's sample offset after the last decoded buffer or
// seek.
#include "vorn/vorn-ogg-player.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "cross/vorn-ogg-decoder.h"
#include "vorn/vorn-openal.h"

#include <stdio.h>
#include <stdlib.h>

static const int32_t OggMusicCount = 256;

struct OggMusic
{
    OggDecoder* decoder; // null: the slot is free
    void* fileData;
    uint32_t lengthSamples; // per channel
    float durationSeconds;
    int32_t sampleRate;
    int32_t channels;
    uint64_t positionSamples; // per channel, after the last decoded buffer
    uint64_t sizeBytes;
    int32_t state;
};

static OggMusic* musics = nullptr;

void OggPlayer_Init(void)
{
    musics = static_cast<OggMusic*>(calloc(OggMusicCount, sizeof(OggMusic)));
}

void OggPlayer_Deinit(void)
{
    for (int32_t i = 0; musics != nullptr && i < OggMusicCount; i++)
    {
        if (musics[i].decoder != nullptr)
            OggDecoder_Close(musics[i].decoder);
        if (musics[i].fileData != nullptr)
            vorn_FreeGeneralMemory(musics[i].fileData);
    }
    free(musics);
    musics = nullptr;
}

static OggMusic* musicOf(const Sound* sound)
{
    if (musics == nullptr || sound == nullptr || sound->voice < 0 || sound->voice >= OggMusicCount)
        return nullptr;
    OggMusic* music = &musics[sound->voice];
    return music->decoder != nullptr ? music : nullptr;
}

// The whole file in general memory; null when it cannot be read or is empty.
static void* readWholeFile(const char* path, uint64_t* size)
{
    FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return nullptr;
    void* data = nullptr;
    long length = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (length > 0 && length <= 0x7FFFFFFF && fseek(file, 0, SEEK_SET) == 0)
    {
        data = vorn_AllocateGeneralMemory(static_cast<uint64_t>(length));
        if (data != nullptr &&
            fread(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length))
        {
            vorn_FreeGeneralMemory(data);
            data = nullptr;
        }
    }
    fclose(file);
    *size = data != nullptr ? static_cast<uint64_t>(length) : 0;
    if (data != nullptr)
        vorn_CacheFlushRange(data, *size);
    return data;
}

// The stream goes out as 16-bit mono or stereo: a file of more channels is
// refused at its load rather than at every play.
static bool playableLayout(OggDecoderInfo info)
{
    if (info.channels == 1 || info.channels == 2)
        return true;
    Log_Error("Cannot play Ogg files with more than 2 channels\n");
    return false;
}

Sound OggPlayer_LoadSound(const char* path)
{
    Sound sound;
    Sound_InitEmpty(&sound);
    int32_t slot = 0;
    while (musics != nullptr && slot < OggMusicCount && musics[slot].decoder != nullptr)
        slot++;
    if (musics == nullptr || slot == OggMusicCount)
    {
        Log_Error("Cannot load any more ogg musics, all slots in use\n");
        return sound;
    }
    Log_InfoF("Loading Ogg from %s\n", path);
    uint64_t fileSize = 0;
    void* data = readWholeFile(path, &fileSize);
    OggDecoder* decoder = OggDecoder_OpenMemory(data, fileSize);
    if (decoder != nullptr && !playableLayout(OggDecoder_GetInfo(decoder)))
    {
        OggDecoder_Close(decoder);
        decoder = nullptr;
    }
    if (decoder == nullptr || !OggDecoder_SeekStart(decoder))
    {
        Log_ErrorF("Failed to open ogg file %s\n", path);
        OggDecoder_Close(decoder);
        if (data != nullptr)
            vorn_FreeGeneralMemory(data);
        return sound;
    }
    OggDecoderInfo info = OggDecoder_GetInfo(decoder);
    uint32_t length = OggDecoder_GetLengthSamples(decoder);
    OggMusic* music = &musics[slot];
    music->decoder = decoder;
    music->fileData = data;
    music->lengthSamples = length;
    music->sampleRate = info.sampleRate;
    music->channels = info.channels;
    music->durationSeconds = static_cast<float>(length) / static_cast<float>(info.sampleRate);
    music->positionSamples = 0;
    // The decoder's own allocations are not reported: its record is what we know.
    music->sizeBytes = fileSize + info.workingBytes;
    music->state = Stopped;
    Log_InfoF("Duration:%.2fs SampleRate:%u Channels:%d\n", music->durationSeconds,
              static_cast<uint32_t>(info.sampleRate), music->channels);
    sound.voice = slot;
    sound.type = SoundTypeOgg;
    return sound;
}

static void Ogg_Callback(int32_t voice, void* buffer, uint32_t bufferBytes, uint32_t* written)
{
    *written = 0;
    if (musics == nullptr || voice < 0 || voice >= OggMusicCount || musics[voice].decoder == nullptr)
        return;
    OggMusic* music = &musics[voice];
    int32_t n = OggDecoder_GetSamplesShortInterleaved(music->decoder, static_cast<int16_t*>(buffer),
                                                      static_cast<int32_t>(bufferBytes / 2));
    *written = static_cast<uint32_t>(n * music->channels * 2);
    if (*written < bufferBytes)
        OggDecoder_SeekStart(music->decoder);
    music->positionSamples = OggDecoder_GetSampleOffset(music->decoder);
}

// The recorded state follows the stream: a music that lost the stream to
// another is stopped. A stream that ran dry is started again by the next
// refill and keeps its state.
static int32_t currentState(OggMusic* music, const Sound* sound)
{
    if (music->state != Stopped && Audio_Platform_GetStreamStatus(sound) == Stopped)
        music->state = Stopped;
    return music->state;
}

void OggPlayer_PlaySound(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    if (music == nullptr)
        return;
    Audio_Platform_SetCallback(Ogg_Callback);
    Audio_Platform_StartStream(sound, static_cast<uint32_t>(music->sampleRate),
                               music->channels == 1 ? Mono16 : Stereo16);
    music->state = Playing;
}

void OggPlayer_PauseSound(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    if (music == nullptr || currentState(music, sound) != Playing)
        return;
    Audio_Platform_PauseStream(sound);
    music->state = Paused;
}

void OggPlayer_ResumeSound(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    if (music == nullptr || currentState(music, sound) != Paused)
        return;
    Audio_Platform_ResumeStream(sound);
    music->state = Playing;
}

void OggPlayer_StopSound(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    if (music == nullptr || currentState(music, sound) != Playing)
        return;
    Audio_Platform_StopStream(sound);
    music->state = Stopped;
}

uint64_t OggPlayer_GetSoundSizeBytes(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    return music != nullptr ? music->sizeBytes : 0;
}

// Rounded to the nearest millisecond, so that a seek reads back as set.
uint32_t OggPlayer_GetSoundElapsedMs(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    if (music == nullptr)
        return 0;
    uint64_t rate = static_cast<uint64_t>(music->sampleRate);
    return static_cast<uint32_t>((music->positionSamples * 1000 + rate / 2) / rate);
}

// A position past the end goes to the end; the next buffer then rewinds.
void OggPlayer_SetSoundElapsedMs(Sound* sound, uint32_t ms)
{
    OggMusic* music = musicOf(sound);
    if (music == nullptr)
        return;
    uint64_t sample = static_cast<uint64_t>(ms) * static_cast<uint64_t>(music->sampleRate) / 1000;
    if (sample > music->lengthSamples)
        sample = music->lengthSamples;
    if (!OggDecoder_Seek(music->decoder, sample))
    {
        Log_ErrorF("Ogg seek to %u ms failed, music starts over\n", ms);
        OggDecoder_SeekStart(music->decoder);
    }
    music->positionSamples = OggDecoder_GetSampleOffset(music->decoder);
}

vornAudioStateEnum OggPlayer_GetSoundStatus(Sound* sound)
{
    OggMusic* music = musicOf(sound);
    return music != nullptr ? static_cast<vornAudioStateEnum>(currentState(music, sound)) : Invalid;
}
