// vorn-ogg-decoder: Ogg Vorbis decoding from memory over libvorbisfile's
// callback interface. Music files come from wherever a script points, so
// the decoder is one built for untrusted input; our part is the memory
// reader and the refusal of streams the player could not time or play
// gap-free: no length, or chained links that change the layout.
#include "cross/vorn-ogg-decoder.h"
#include "vorn/vorn-logger.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vorbis/vorbisfile.h>

struct OggDecoder
{
    OggVorbis_File file;
    const uint8_t* data; // not owned
    uint64_t size;
    uint64_t cursor;
    int32_t sampleRate;
    int32_t channels;
    uint32_t lengthSamples;
    bool damaged; // a read failed: the library's state is not to be trusted
};

static size_t memoryRead(void* out, size_t size, size_t count, void* source)
{
    OggDecoder* decoder = static_cast<OggDecoder*>(source);
    if (size == 0)
        return 0;
    uint64_t left = (decoder->size - decoder->cursor) / size;
    uint64_t items = count < left ? count : left;
    memcpy(out, decoder->data + decoder->cursor, items * size);
    decoder->cursor += items * size;
    return static_cast<size_t>(items);
}

static int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    OggDecoder* decoder = static_cast<OggDecoder*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(decoder->cursor);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(decoder->size);
    else if (whence != SEEK_SET)
        return -1;
    // The block is at most INT32_MAX bytes long, so bounding the offset
    // first keeps the sum from overflowing.
    if (offset < -INT32_MAX || offset > INT32_MAX)
        return -1;
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(decoder->size))
        return -1;
    decoder->cursor = static_cast<uint64_t>(target);
    return 0;
}

static long memoryTell(void* source)
{
    return static_cast<long>(static_cast<OggDecoder*>(source)->cursor);
}

static const char* openErrorText(int error)
{
    switch (error)
    {
    case OV_ENOTVORBIS:
        return "not Vorbis data";
    case OV_EVERSION:
        return "unsupported Vorbis version";
    case OV_EBADHEADER:
        return "broken Vorbis header";
    case OV_EREAD:
        return "read error";
    default:
        return "damaged stream";
    }
}

// One rate and channel count for the whole stream and a length that the
// player's 32-bit sample counts can hold.
static const char* checkLayout(OggDecoder* decoder)
{
    vorbis_info* first = ov_info(&decoder->file, 0);
    if (first == nullptr || first->channels < 1 || first->rate < 1 || first->rate > INT32_MAX)
        return "unsupported rate or channel count";
    for (long link = 1; link < ov_streams(&decoder->file); link++)
    {
        vorbis_info* info = ov_info(&decoder->file, static_cast<int>(link));
        if (info == nullptr || info->channels != first->channels || info->rate != first->rate)
            return "chained streams of different layouts";
    }
    ogg_int64_t length = ov_pcm_total(&decoder->file, -1);
    if (length <= 0 || length > INT32_MAX)
        return "no usable length";
    decoder->sampleRate = static_cast<int32_t>(first->rate);
    decoder->channels = first->channels;
    decoder->lengthSamples = static_cast<uint32_t>(length);
    return nullptr;
}

OggDecoder* OggDecoder_OpenMemory(const void* data, uint64_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<uint64_t>(INT32_MAX))
        return nullptr;
    OggDecoder* decoder = static_cast<OggDecoder*>(calloc(1, sizeof(OggDecoder)));
    if (decoder == nullptr)
        return nullptr;
    decoder->data = static_cast<const uint8_t*>(data);
    decoder->size = size;
    ov_callbacks callbacks = {memoryRead, memorySeek, nullptr, memoryTell};
    // A failed open has already released everything it took.
    int error = ov_open_callbacks(decoder, &decoder->file, nullptr, 0, callbacks);
    if (error != 0)
    {
        Log_ErrorF("Ogg Vorbis data not readable: %s\n", openErrorText(error));
        free(decoder);
        return nullptr;
    }
    const char* problem = checkLayout(decoder);
    if (problem != nullptr)
    {
        Log_ErrorF("Ogg Vorbis data not playable: %s\n", problem);
        OggDecoder_Close(decoder);
        return nullptr;
    }
    return decoder;
}

OggDecoderInfo OggDecoder_GetInfo(const OggDecoder* decoder)
{
    OggDecoderInfo info = {decoder->sampleRate, decoder->channels, sizeof(OggDecoder)};
    return info;
}

uint32_t OggDecoder_GetLengthSamples(const OggDecoder* decoder)
{
    return decoder->lengthSamples;
}

int32_t OggDecoder_GetSamplesShortInterleaved(OggDecoder* decoder, int16_t* out, int32_t shorts)
{
    if (decoder->damaged)
        return 0;
    int32_t frameBytes = decoder->channels * 2;
    int32_t wanted = shorts / decoder->channels * frameBytes;
    int32_t filled = 0;
    char* bytes = reinterpret_cast<char*>(out);
    const int bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    while (filled < wanted)
    {
        int link = 0;
        long got = ov_read(&decoder->file, bytes + filled, wanted - filled, bigEndian, 2, 1, &link);
        // A hole is a gap in the data that decoding resumes after. Any other
        // error ends the stream for good: reading on, even after a seek, can
        // crash the library on a damaged page.
        if (got == OV_HOLE)
            continue;
        if (got < 0)
        {
            Log_Error("Ogg Vorbis data damaged: the music ends here\n");
            decoder->damaged = true;
        }
        if (got <= 0)
            break;
        filled += static_cast<int32_t>(got);
    }
    return filled / frameBytes;
}

uint64_t OggDecoder_GetSampleOffset(OggDecoder* decoder)
{
    ogg_int64_t offset = ov_pcm_tell(&decoder->file);
    return offset > 0 ? static_cast<uint64_t>(offset) : 0;
}

bool OggDecoder_Seek(OggDecoder* decoder, uint64_t sample)
{
    if (decoder->damaged || sample > decoder->lengthSamples)
        return false;
    return ov_pcm_seek(&decoder->file, static_cast<ogg_int64_t>(sample)) == 0;
}

bool OggDecoder_SeekStart(OggDecoder* decoder)
{
    return OggDecoder_Seek(decoder, 0);
}

void OggDecoder_Close(OggDecoder* decoder)
{
    if (decoder == nullptr)
        return;
    ov_clear(&decoder->file);
    free(decoder);
}
