// vorn-mp3-player: MP3 music. A load reads the whole file into memory and
// opens our decoder on it; the stream callback decodes 4096 bytes of 16-bit
// PCM at a time and rewinds at the end, so music always loops. Unlike the
// Ogg player, pause, resume and stop act in every state.
#include "vorn/vorn-mp3-player.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "cross/vorn-mp3-decoder.h"
#include "vorn/vorn-openal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

static const int32_t Mp3MusicCount = 256;

struct Mp3Music
{
    Mp3Decoder* decoder; // null: the slot is free
    void* fileBuffer;
    uint64_t framesPlayed;  // handed to the stream since the start, a rewind or a seek
    uint64_t elapsedFrames; // the position reported: before the latest buffer
    uint64_t sizeBytes;
    int32_t state;
};

static Mp3Music* musics = nullptr;

void Mp3Player_Init(void)
{
    musics = static_cast<Mp3Music*>(vorn_AllocateGeneralMemory(sizeof(Mp3Music) * Mp3MusicCount));
    if (musics != nullptr)
        memset(musics, 0, sizeof(Mp3Music) * Mp3MusicCount);
}

static void releaseMusic(Mp3Music* music)
{
    if (music->decoder != nullptr)
    {
        Mp3Decoder_Uninit(music->decoder);
        vorn_FreeGraphicsMemory(music->decoder);
    }
    vorn_FreeGraphicsMemory(music->fileBuffer);
    music->decoder = nullptr;
    music->fileBuffer = nullptr;
}

void Mp3Player_Deinit(void)
{
    for (int32_t i = 0; musics != nullptr && i < Mp3MusicCount; i++)
    {
        if (musics[i].decoder != nullptr)
            releaseMusic(&musics[i]);
    }
    vorn_FreeGeneralMemory(musics);
    musics = nullptr;
}

static Mp3Music* musicOf(const Sound* sound)
{
    if (musics == nullptr || sound == nullptr || sound->voice < 0 || sound->voice >= Mp3MusicCount)
        return nullptr;
    Mp3Music* music = &musics[sound->voice];
    return music->decoder != nullptr ? music : nullptr;
}

// Reads the file into the slot's buffer and opens the decoder on it; on
// failure, the reason.
static const char* openMusic(Mp3Music* music, const char* path)
{
    FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return path != nullptr ? strerror(errno) : "no path";
    long length = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    const char* problem = length == 0 ? "empty file" : "file could not be read";
    if (length > 0 && fseek(file, 0, SEEK_SET) == 0)
    {
        music->fileBuffer = vorn_AllocateGraphicsMemory(static_cast<uint64_t>(length));
        if (music->fileBuffer == nullptr)
            problem = "out of memory";
        else if (fread(music->fileBuffer, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length))
            problem = nullptr;
    }
    fclose(file);
    if (problem != nullptr)
        return problem;
    uint64_t size = static_cast<uint64_t>(length);
    vorn_CacheFlushRange(music->fileBuffer, size);
    if (!Mp3Decoder_InitMemory(music->decoder, music->fileBuffer, size))
        return "not MP3 data the decoder can play";
    music->sizeBytes = size;
    return nullptr;
}

// A free slot with a cleared decoder record, or the reason there is none.
static const char* takeSlot(int32_t* slot)
{
    *slot = 0;
    while (musics != nullptr && *slot < Mp3MusicCount && musics[*slot].decoder != nullptr)
        (*slot)++;
    if (musics == nullptr)
        return "the MP3 player is not started";
    if (*slot == Mp3MusicCount)
        return "all music slots in use";
    Mp3Music* music = &musics[*slot];
    music->decoder = static_cast<Mp3Decoder*>(vorn_AllocateGraphicsMemory(sizeof(Mp3Decoder)));
    if (music->decoder == nullptr)
        return "out of memory";
    // Cleared at once: a failure before the decoder opens releases it.
    memset(music->decoder, 0, sizeof(Mp3Decoder));
    return nullptr;
}

Sound Mp3Player_LoadSound(const char* path)
{
    Log_InfoF("Loading Mp3 from %s\n", path);
    Sound sound;
    Sound_InitEmpty(&sound);
    int32_t slot = 0;
    const char* problem = takeSlot(&slot);
    Mp3Music* music = problem == nullptr ? &musics[slot] : nullptr;
    if (music != nullptr)
        problem = openMusic(music, path);
    if (problem != nullptr)
    {
        if (music != nullptr)
            releaseMusic(music);
        Log_ErrorF("Failed to load Mp3 from %s: %s\n", path != nullptr ? path : "(null)", problem);
        return sound;
    }
    music->framesPlayed = 0;
    music->elapsedFrames = 0;
    music->state = Stopped;
    sound.voice = slot;
    sound.type = SoundTypeMp3;
    const Mp3Decoder* decoder = music->decoder;
    Log_InfoF("Duration:%.2fs Samplerate:%u Channels:%u \n",
              static_cast<float>(Mp3Decoder_GetFrameCount(decoder)) / static_cast<float>(decoder->sampleRate),
              decoder->sampleRate, decoder->channels);
    Log_InfoF("Mp3 loaded\n");
    return sound;
}

static void Mp3_Callback(int32_t voice, void* buffer, uint32_t bufferBytes, uint32_t* written)
{
    *written = 0;
    if (musics == nullptr || voice < 0 || voice >= Mp3MusicCount || musics[voice].decoder == nullptr)
        return;
    Mp3Music* music = &musics[voice];
    uint32_t frameBytes = music->decoder->channels * 2;
    uint64_t wanted = bufferBytes / frameBytes;
    uint64_t got = Mp3Decoder_ReadFramesS16(music->decoder, static_cast<int16_t*>(buffer), wanted);
    music->elapsedFrames = music->framesPlayed;
    music->framesPlayed += got;
    if (got < wanted)
    {
        Mp3Decoder_SeekToFrame(music->decoder, 0);
        music->framesPlayed = 0;
        music->elapsedFrames = 0;
    }
    *written = static_cast<uint32_t>(frameBytes * got);
}

void Mp3Player_PlaySound(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return;
    uint32_t channels = music->decoder->channels;
    if (channels != 1 && channels != 2)
    {
        Log_Error("Cannot play Mp3 files with more than 2 channels\n");
        return;
    }
    Audio_Platform_SetCallback(Mp3_Callback);
    Audio_Platform_StartStream(sound, music->decoder->sampleRate, channels == 2 ? Stereo16 : Mono16);
    music->state = Playing;
}

void Mp3Player_PauseSound(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return;
    Audio_Platform_PauseStream(sound);
    music->state = Paused;
}

void Mp3Player_ResumeSound(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return;
    Audio_Platform_ResumeStream(sound);
    music->state = Playing;
}

void Mp3Player_StopSound(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return;
    Audio_Platform_StopStream(sound);
    music->state = Stopped;
}

uint64_t Mp3Player_GetSoundSizeBytes(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    return music != nullptr ? music->sizeBytes : 0;
}

// Rounded to the nearest millisecond, so that a seek reads back as set.
uint32_t Mp3Player_GetSoundElapsedMs(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return 0;
    uint64_t rate = music->decoder->sampleRate;
    return static_cast<uint32_t>((music->elapsedFrames * 1000 + rate / 2) / rate);
}

// A position past the end goes to the end; the next buffer then rewinds.
void Mp3Player_SetSoundElapsedMs(Sound* sound, uint32_t ms)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return;
    uint64_t frame = static_cast<uint64_t>(ms) * music->decoder->sampleRate / 1000;
    uint64_t length = Mp3Decoder_GetFrameCount(music->decoder);
    if (frame > length)
        frame = length;
    if (!Mp3Decoder_SeekToFrame(music->decoder, frame))
    {
        Log_ErrorF("Mp3 seek to %u ms failed, music starts over\n", ms);
        Mp3Decoder_SeekToFrame(music->decoder, 0);
        frame = 0;
    }
    music->framesPlayed = frame;
    music->elapsedFrames = frame;
}

// The recorded state follows the stream: a music that lost the stream to
// another is stopped. A stream that ran dry is started again by the next
// refill and keeps its state.
vornAudioStateEnum Mp3Player_GetSoundStatus(Sound* sound)
{
    Mp3Music* music = musicOf(sound);
    if (music == nullptr)
        return Invalid;
    if (music->state != Stopped && Audio_Platform_GetStreamStatus(sound) == Stopped)
        music->state = Stopped;
    return static_cast<vornAudioStateEnum>(music->state);
}
