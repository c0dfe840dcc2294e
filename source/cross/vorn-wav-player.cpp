// vorn-wav-player: RIFF/WAVE files (PCM, 8 or 16 bits, mono or stereo) read
// whole into a static voice of the backend. The player keeps no state: a
// loaded sound is its voice.
#include "vorn/vorn-wav-player.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-openal.h"

#include <stdio.h>
#include <string.h>

static const uint16_t WaveFormatPcm = 1;
static const uint16_t WaveFormatExtensible = 0xFFFE;

struct WavFormat
{
    uint16_t audioFormat;
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bitsPerSample;
};

static uint16_t readU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

static uint32_t readU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Reads the next chunk header; false at the end of the file.
static bool readChunkHeader(FILE* file, char id[4], uint32_t* size)
{
    uint8_t header[8];
    if (fread(header, 1, sizeof(header), file) != sizeof(header))
        return false;
    memcpy(id, header, 4);
    *size = readU32(header + 4);
    return true;
}

// Chunks are word-aligned: an odd-sized body is followed by a pad byte.
static bool skipChunk(FILE* file, uint32_t size)
{
    return fseek(file, static_cast<long>(size) + (size & 1), SEEK_CUR) == 0;
}

// The body is taken by its stated size: 18- and 40-byte bodies are common.
static bool readFormatChunk(FILE* file, uint32_t size, WavFormat* format)
{
    uint8_t body[40];
    if (size < 16)
        return false;
    uint32_t kept = size < sizeof(body) ? size : static_cast<uint32_t>(sizeof(body));
    // The pad byte follows the whole body, however much of it was kept.
    long rest = static_cast<long>(size - kept) + (size & 1);
    if (fread(body, 1, kept, file) != kept || fseek(file, rest, SEEK_CUR) != 0)
        return false;
    format->audioFormat = readU16(body);
    format->channels = readU16(body + 2);
    format->sampleRate = readU32(body + 4);
    format->bitsPerSample = readU16(body + 14);
    // The extensible layout names its real format in the first two bytes
    // of the sub-format GUID.
    if (format->audioFormat == WaveFormatExtensible && kept >= 26)
        format->audioFormat = readU16(body + 24);
    return true;
}

static bool chooseSampleFormat(const WavFormat* format, uint32_t* sampleFormat)
{
    if (format->audioFormat != WaveFormatPcm || format->sampleRate == 0)
        return false;
    if (format->channels != 1 && format->channels != 2)
        return false;
    if (format->bitsPerSample != 8 && format->bitsPerSample != 16)
        return false;
    bool mono = format->channels == 1;
    if (format->bitsPerSample == 8)
        *sampleFormat = mono ? Mono8 : Stereo8;
    else
        *sampleFormat = mono ? Mono16 : Stereo16;
    return true;
}

static uint64_t bytesLeftInFile(FILE* file)
{
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0)
        return 0;
    long end = ftell(file);
    fseek(file, here, SEEK_SET);
    return end > here ? static_cast<uint64_t>(end - here) : 0;
}

// Reads the sample data into a fresh voice. A data chunk that claims more
// than the file holds keeps the whole frames that are there; one shorter
// than a frame gives a voice that plays nothing.
static void loadSamples(FILE* file, uint32_t dataSize, const WavFormat* format, uint32_t sampleFormat,
                        Sound* sound)
{
    uint32_t frameBytes = format->channels * (format->bitsPerSample / 8);
    uint64_t available = bytesLeftInFile(file);
    uint64_t size = dataSize < available ? dataSize : available;
    size -= size % frameBytes;
    void* block = Audio_OpenStaticBuffer(&sound->voice, size, format->sampleRate, sampleFormat);
    if (block == nullptr)
        return;
    uint64_t got = fread(block, 1, size, file);
    got -= got % frameBytes;
    if (Audio_CloseStaticBuffer(sound, block, got))
        Log_Info("\tSound loaded Ok!\n");
}

// Where the two chunks a sound needs were found.
struct WavLayout
{
    bool hasFormat;
    bool formatRead;
    WavFormat format;
    long dataStart; // -1: no data chunk
    uint32_t dataSize;
};

// Editors and broadcast tools put chunks of their own (JUNK, bext, LIST)
// anywhere, also before "fmt ": the walk takes the first "fmt " and "data"
// in whatever order they come and passes over everything else.
static void findChunks(FILE* file, WavLayout* layout)
{
    memset(layout, 0, sizeof(*layout));
    layout->dataStart = -1;
    char id[4];
    uint32_t size = 0;
    while ((!layout->hasFormat || layout->dataStart < 0) && readChunkHeader(file, id, &size))
    {
        if (!layout->hasFormat && memcmp(id, "fmt ", 4) == 0)
        {
            layout->hasFormat = true;
            layout->formatRead = readFormatChunk(file, size, &layout->format);
            if (!layout->formatRead)
                return;
        }
        else if (layout->dataStart < 0 && memcmp(id, "data", 4) == 0)
        {
            layout->dataStart = ftell(file);
            layout->dataSize = size;
            if (!layout->hasFormat && !skipChunk(file, size))
                return;
        }
        else if (!skipChunk(file, size))
            return;
    }
}

static void loadFromFile(FILE* file, const char* path, Sound* sound)
{
    uint8_t riff[12];
    if (fread(riff, 1, sizeof(riff), file) != sizeof(riff) || memcmp(riff, "RIFF", 4) != 0 ||
        memcmp(riff + 8, "WAVE", 4) != 0)
    {
        Log_Error("Sound file is not a Microsoft WAVE file\n");
        return;
    }
    WavLayout layout;
    findChunks(file, &layout);
    if (!layout.formatRead)
    {
        Log_Error("Unsupported WAV format variant in sound file\n");
        return;
    }
    const WavFormat* format = &layout.format;
    uint32_t sampleFormat = Mono8;
    if (!chooseSampleFormat(format, &sampleFormat))
    {
        Log_ErrorF("Unsupported WAV sample format in %s: format %u, %u channels, %u bits, %u Hz\n", path,
                   format->audioFormat, format->channels, format->bitsPerSample, format->sampleRate);
        return;
    }
    if (layout.dataStart < 0 || fseek(file, layout.dataStart, SEEK_SET) != 0)
    {
        Log_ErrorF("Sound file %s has no data chunk\n", path);
        return;
    }
    loadSamples(file, layout.dataSize, format, sampleFormat, sound);
}

Sound WavPlayer_LoadSound(const char* path)
{
    Sound sound;
    Sound_InitEmpty(&sound);
    Log_InfoF("Opening sound file %s\n", path);
    FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr)
    {
        Log_ErrorF("\tSound file %s not found\n", path != nullptr ? path : "(null)");
        return sound;
    }
    loadFromFile(file, path, &sound);
    fclose(file);
    return sound;
}

void WavPlayer_Init(void) {}

void WavPlayer_Deinit(void) {}

void WavPlayer_PlaySound(Sound* sound)
{
    Audio_PlayStaticBuffer(sound);
}

void WavPlayer_PauseSound(Sound* sound)
{
    Audio_PauseStaticBuffer(sound, true);
}

void WavPlayer_ResumeSound(Sound* sound)
{
    Audio_PauseStaticBuffer(sound, false);
}

void WavPlayer_StopSound(Sound* sound)
{
    Audio_StopStaticBuffer(sound);
}

uint64_t WavPlayer_GetSoundSizeBytes(Sound* sound)
{
    return Audio_GetStaticBufferSize(sound);
}

uint32_t WavPlayer_GetSoundElapsedMs(Sound* sound)
{
    return Audio_GetStaticBufferElapsedMs(sound);
}

void WavPlayer_SetSoundElapsedMs(Sound* sound, uint32_t ms)
{
    Audio_SetStaticBufferElapsedMs(sound, ms);
}
