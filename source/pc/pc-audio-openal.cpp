// pc-audio-openal: the OpenAL backend. It owns the device and context, 256
// static voices (one buffer and one source each) that hold whole sounds, and
// one streaming source fed from three 4096-byte buffers that the current
// music's callback refills once per frame. Until a start-up succeeds nothing
// here touches OpenAL: voices cannot be opened and the stream stays silent.
#include "vorn/vorn-assert.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-openal.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <stdlib.h>

#define SOURCE_PATH "source/pc/pc-audio-openal.cpp"
#define CHECK_AL() check_al_errors(SOURCE_PATH, __LINE__)

struct SoundData
{
    ALuint buffer;
    ALuint source;
    ALenum format;
    uint32_t frequency; // all 32 bits: 96 kHz does not fit in 16
    uint32_t frameBytes;
    void* pendingData;
    uint64_t size;
    bool inUse;
};

struct StreamingBuffer
{
    ALuint bufferName;
    uint8_t* data;
};

static const int32_t StreamingBufferCount = 3;

static bool started_ = false;
static ALCdevice* device = nullptr;
static ALCcontext* context = nullptr;
static SoundData* soundDatas = nullptr;
static StreamingBuffer streamingBuffers[StreamingBufferCount];
static ALuint streamingSource = 0;
static int32_t streamingVoiceNumber = -1;
static uint32_t streamingSoundType = SoundTypeOgg;
static uint32_t streamingFreq = 0;
static ALenum streamingFormat = 0;
static AudioStreamCallback audioCallback = nullptr;
// What the game last asked of the stream; the source may have stopped by
// itself, when its queue played out before the next refill.
static vornAudioStateEnum streamRequest_ = Stopped;

int32_t vornFormatToOpenAL(uint32_t format)
{
    switch (format)
    {
    case Mono8:
        return AL_FORMAT_MONO8;
    case Mono16:
        return AL_FORMAT_MONO16;
    case Stereo8:
        return AL_FORMAT_STEREO8;
    case Stereo16:
        return AL_FORMAT_STEREO16;
    default:
        return 0;
    }
}

static vornAudioStateEnum sourceState(ALuint source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    switch (state)
    {
    case AL_INITIAL:
    case AL_STOPPED:
        return Stopped;
    case AL_PLAYING:
        return Playing;
    case AL_PAUSED:
        return Paused;
    default:
        return Invalid;
    }
}

static void closeDevice(void)
{
    alcMakeContextCurrent(nullptr);
    if (context != nullptr)
        alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

void Audio_Platform_Init(void*)
{
    if (started_)
        return;
    Log_Info("Setting up OpenAL Audio Device.\n");
    device = alcOpenDevice(nullptr);
    if (device == nullptr)
    {
        Log_Error("Failed to open OpenAL device\n");
        return;
    }
    Log_Info("Setting up OpenAL Audio Contex.\n");
    // OpenAL Soft offers 256 sources unless asked: the stream needs one more.
    const ALCint attributes[] = {ALC_MONO_SOURCES, StaticVoiceCount, ALC_STEREO_SOURCES, 1, 0};
    context = alcCreateContext(device, attributes);
    if (alcGetError(device) != ALC_NO_ERROR || context == nullptr)
    {
        Log_Error("Failed to create OpenAL context\n");
        closeDevice();
        return;
    }
    if (alcMakeContextCurrent(context) != ALC_TRUE)
    {
        Log_Error("Failed to make OpenAL context current\n");
        closeDevice();
        return;
    }
    Log_Info("OpenAL context created\n");
    soundDatas = static_cast<SoundData*>(calloc(StaticVoiceCount, sizeof(SoundData)));
    for (int32_t i = 0; i < StreamingBufferCount; i++)
    {
        streamingBuffers[i].data = static_cast<uint8_t*>(malloc(StreamingBufferBytes));
        alGenBuffers(1, &streamingBuffers[i].bufferName);
    }
    alGenSources(1, &streamingSource);
    streamingVoiceNumber = -1;
    audioCallback = nullptr;
    started_ = soundDatas != nullptr;
    for (int32_t i = 0; i < StreamingBufferCount; i++)
        started_ = started_ && streamingBuffers[i].data != nullptr;
    if (!started_)
    {
        Log_Error("Out of memory setting up OpenAL voices\n");
        Audio_Platform_Deinit();
    }
}

static void releaseSlot(SoundData* slot)
{
    alDeleteSources(1, &slot->source);
    alDeleteBuffers(1, &slot->buffer);
    free(slot->pendingData);
    slot->pendingData = nullptr;
    slot->inUse = false;
}

// Also tears down a start-up that ran out of memory half-way.
void Audio_Platform_Deinit(void)
{
    if (device == nullptr)
        return;
    for (int32_t i = 0; soundDatas != nullptr && i < StaticVoiceCount; i++)
    {
        if (soundDatas[i].inUse)
            releaseSlot(&soundDatas[i]);
    }
    free(soundDatas);
    soundDatas = nullptr;
    alDeleteSources(1, &streamingSource);
    for (int32_t i = 0; i < StreamingBufferCount; i++)
    {
        alDeleteBuffers(1, &streamingBuffers[i].bufferName);
        free(streamingBuffers[i].data);
        streamingBuffers[i].data = nullptr;
    }
    streamingVoiceNumber = -1;
    audioCallback = nullptr;
    streamRequest_ = Stopped;
    closeDevice();
    started_ = false;
}

static uint32_t formatFrameBytes(uint32_t format)
{
    uint32_t sampleBytes = (format == Mono16 || format == Stereo16) ? 2 : 1;
    return Sound_FormatToChannels(format) * sampleBytes;
}

void* Audio_OpenStaticBuffer(int32_t* voice, uint64_t size, uint32_t frequency, uint32_t format)
{
    *voice = -1;
    if (!started_)
        return nullptr;
    if (size > 0x7FFFFFFF || formatFrameBytes(format) == 0)
    {
        Log_ErrorF("Cannot open a voice for %llu bytes of format %u\n", static_cast<unsigned long long>(size),
                   format);
        return nullptr;
    }
    int32_t index = 0;
    while (index < StaticVoiceCount && soundDatas[index].inUse)
        index++;
    if (index == StaticVoiceCount)
    {
        Log_Error("No more voice slots free\n");
        return nullptr;
    }
    SoundData* slot = &soundDatas[index];
    // An error left by an unchecked call is reported here, not taken for a
    // failure to make this voice.
    CHECK_AL();
    alGenBuffers(1, &slot->buffer);
    bool failed = CHECK_AL();
    alGenSources(1, &slot->source);
    failed = CHECK_AL() || failed;
    slot->format = vornFormatToOpenAL(format);
    slot->frequency = frequency;
    slot->frameBytes = formatFrameBytes(format);
    slot->size = 0;
    slot->inUse = true;
    // An empty sound is a valid voice too; its block must still be told
    // apart from a failed allocation.
    slot->pendingData = failed ? nullptr : malloc(size > 0 ? size : 1);
    if (slot->pendingData == nullptr)
    {
        releaseSlot(slot);
        return nullptr;
    }
    *voice = index;
    return slot->pendingData;
}

static SoundData* staticSlot(const Sound* sound)
{
    if (!started_ || sound == nullptr || sound->voice < 0 || sound->voice >= StaticVoiceCount)
        return nullptr;
    SoundData* slot = &soundDatas[sound->voice];
    return slot->inUse ? slot : nullptr;
}

bool Audio_CloseStaticBuffer(Sound* sound, void* block, uint64_t size)
{
    SoundData* slot = staticSlot(sound);
    if (slot == nullptr || block == nullptr || block != slot->pendingData || size > 0x7FFFFFFF)
        AssertFunctionPrint(SOURCE_PATH, __LINE__, "Audio_CloseStatic buffer got wrong buffer");
    // An error left by an unchecked call is reported here, so that the one
    // reported below is this upload's own.
    CHECK_AL();
    alBufferData(slot->buffer, slot->format, block, static_cast<ALsizei>(size),
                 static_cast<ALsizei>(slot->frequency));
    bool failed = CHECK_AL();
    slot->size = size;
    if (!failed)
    {
        alSourcei(slot->source, AL_BUFFER, static_cast<ALint>(slot->buffer));
        failed = CHECK_AL();
    }
    free(slot->pendingData);
    slot->pendingData = nullptr;
    if (failed)
    {
        releaseSlot(slot);
        sound->voice = -1;
    }
    return !failed;
}

void Audio_PlayStaticBuffer(Sound* sound)
{
    SoundData* slot = staticSlot(sound);
    if (slot != nullptr)
        alSourcePlay(slot->source);
}

void Audio_StopStaticBuffer(Sound* sound)
{
    SoundData* slot = staticSlot(sound);
    if (slot != nullptr)
        alSourceStop(slot->source);
}

void Audio_PauseStaticBuffer(Sound* sound, bool pause)
{
    SoundData* slot = staticSlot(sound);
    if (slot == nullptr)
        return;
    if (pause)
        alSourcePause(slot->source);
    else
        alSourcePlay(slot->source);
}

uint64_t Audio_GetStaticBufferSize(Sound* sound)
{
    SoundData* slot = staticSlot(sound);
    return slot != nullptr ? slot->size : 0;
}

uint32_t Audio_GetStaticBufferElapsedMs(Sound* sound)
{
    SoundData* slot = staticSlot(sound);
    if (slot == nullptr)
        return 0;
    ALfloat seconds = 0.0f;
    alGetSourcef(slot->source, AL_SEC_OFFSET, &seconds);
    return static_cast<uint32_t>(seconds * 1000.0);
}

// OpenAL rejects an offset past the end, so the last frame is as far as a
// position can go. A whole frame number keeps the position exact.
void Audio_SetStaticBufferElapsedMs(Sound* sound, uint32_t ms)
{
    SoundData* slot = staticSlot(sound);
    if (slot == nullptr)
        return;
    uint64_t frames = slot->size / slot->frameBytes;
    if (frames == 0)
        return;
    uint64_t frame = static_cast<uint64_t>(ms) * slot->frequency / 1000;
    if (frame >= frames)
        frame = frames - 1;
    alSourcei(slot->source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
}

vornAudioStateEnum Audio_GetStaticBufferStatus(Sound* sound)
{
    SoundData* slot = staticSlot(sound);
    return slot != nullptr ? sourceState(slot->source) : Invalid;
}

void Sound_SetLooping(Sound* sound, bool looping)
{
    if (sound == nullptr)
        return;
    sound->looping = looping;
    SoundData* slot = sound->type == SoundTypeWav ? staticSlot(sound) : nullptr;
    if (slot != nullptr)
        alSourcei(slot->source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void Audio_Platform_SetCallback(AudioStreamCallback callback)
{
    audioCallback = callback;
}

// A callback that writes less than a whole buffer has only those bytes
// queued; nothing undecoded ever reaches the source.
static uint32_t fillAndQueue(StreamingBuffer* buffer)
{
    uint32_t written = 0;
    if (audioCallback != nullptr)
        audioCallback(streamingVoiceNumber, buffer->data, StreamingBufferBytes, &written);
    if (written > StreamingBufferBytes)
        written = StreamingBufferBytes;
    alBufferData(buffer->bufferName, streamingFormat, buffer->data, static_cast<ALsizei>(written),
                 static_cast<ALsizei>(streamingFreq));
    CHECK_AL();
    alSourceQueueBuffers(streamingSource, 1, &buffer->bufferName);
    CHECK_AL();
    return written;
}

// Queues all three buffers from the current callback; the bytes queued.
static uint32_t fillWholeQueue(void)
{
    uint32_t queued = 0;
    for (int32_t i = 0; i < StreamingBufferCount; i++)
        queued += fillAndQueue(&streamingBuffers[i]);
    return queued;
}

void Audio_Platform_StartStream(Sound* sound, uint32_t frequency, uint32_t format)
{
    if (!started_ || sound == nullptr)
        return;
    if (streamingVoiceNumber != -1)
    {
        alSourceStop(streamingSource);
        alSourcei(streamingSource, AL_BUFFER, 0);
    }
    streamingVoiceNumber = sound->voice;
    streamingSoundType = sound->type;
    streamingFreq = frequency;
    streamingFormat = vornFormatToOpenAL(format);
    streamRequest_ = Playing;
    fillWholeQueue();
    alSourcePlay(streamingSource);
}

static bool ownsStream(const Sound* sound)
{
    return started_ && sound != nullptr && streamingVoiceNumber != -1 &&
           sound->voice == streamingVoiceNumber && sound->type == streamingSoundType;
}

void Audio_Platform_PauseStream(Sound* sound)
{
    if (!ownsStream(sound))
        return;
    alSourcePause(streamingSource);
    streamRequest_ = Paused;
}

void Audio_Platform_ResumeStream(Sound* sound)
{
    if (!ownsStream(sound))
        return;
    alSourcePlay(streamingSource);
    streamRequest_ = Playing;
}

void Audio_Platform_StopStream(Sound* sound)
{
    if (!ownsStream(sound))
        return;
    alSourceStop(streamingSource);
    streamRequest_ = Stopped;
}

// A source that stopped by itself still reads as the game left it: the next
// refill starts it again.
vornAudioStateEnum Audio_Platform_GetStreamStatus(const Sound* sound)
{
    if (!ownsStream(sound))
        return Stopped;
    vornAudioStateEnum state = sourceState(streamingSource);
    return state == Stopped ? streamRequest_ : state;
}

// The queue played out before a refill came (a long frame, a slow disk, a
// busy machine): the music goes on from where its decoder stands, so a
// hitch costs a gap, not the music. A callback that gives nothing at all
// has no music left to play.
static void restartDryStream(void)
{
    alSourcei(streamingSource, AL_BUFFER, 0);
    if (fillWholeQueue() == 0)
    {
        streamRequest_ = Stopped;
        return;
    }
    alSourcePlay(streamingSource);
}

void Audio_Update(void)
{
    if (!started_)
        return;
    vornAudioStateEnum state = sourceState(streamingSource);
    if (state == Stopped && streamRequest_ == Playing && streamingVoiceNumber != -1)
        restartDryStream();
    if (state != Playing)
        return;
    ALint processed = 0;
    alGetSourcei(streamingSource, AL_BUFFERS_PROCESSED, &processed);
    CHECK_AL();
    if (processed <= 0)
        return;
    if (processed > StreamingBufferCount)
        processed = StreamingBufferCount;
    ALuint names[StreamingBufferCount];
    alSourceUnqueueBuffers(streamingSource, processed, names);
    CHECK_AL();
    for (int32_t n = 0; n < processed; n++)
    {
        for (int32_t i = 0; i < StreamingBufferCount; i++)
        {
            if (streamingBuffers[i].bufferName == names[n])
            {
                fillAndQueue(&streamingBuffers[i]);
                break;
            }
        }
    }
}
