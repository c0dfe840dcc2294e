// vorn-mp3-decoder: MP3 decoding from memory over libmpg123's custom-reader
// interface. Feed mode cannot scan the stream, and only a scan gives the
// exact gapless length and sample-exact seeks, so the decoder reads the
// block through our own read and seek callbacks.
#include "cross/vorn-mp3-decoder.h"
#include "vorn/vorn-logger.h"

#include <mpg123.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

static mpg123_ssize_t memoryRead(void* handle, void* out, size_t count)
{
    Mp3Decoder* decoder = static_cast<Mp3Decoder*>(handle);
    // The cursor never passes size, because seeks are bounded and reads advance by at most what is
    // left, so this subtraction cannot wrap. A return of 0 tells mpg123 the data has ended.
    uint64_t left = decoder->size - decoder->cursor;
    uint64_t n = count < left ? count : left;
    memcpy(out, decoder->data + decoder->cursor, n);
    decoder->cursor += n;
    return static_cast<mpg123_ssize_t>(n);
}

static off_t memorySeek(void* handle, off_t offset, int whence)
{
    Mp3Decoder* decoder = static_cast<Mp3Decoder*>(handle);
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += static_cast<int64_t>(decoder->cursor);
    else if (whence == SEEK_END)
        target += static_cast<int64_t>(decoder->size);
    else if (whence != SEEK_SET)
        return -1;
    // Seeking exactly to the end is allowed. A target outside the block returns -1 and leaves the
    // cursor where it was.
    if (target < 0 || target > static_cast<int64_t>(decoder->size))
        return -1;
    decoder->cursor = static_cast<uint64_t>(target);
    return static_cast<off_t>(target);
}

// Every rate, both channel layouts, 16-bit signed only: the file's own
// layout comes out unconverted.
static bool allowS16Output(mpg123_handle* handle)
{
    // All formats are cleared first, so only the combinations allowed below remain.
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    // The library's own list of supported rates drives the loop.
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; i++)
    {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
    }
    return true;
}

static bool openStream(Mp3Decoder* decoder)
{
    mpg123_handle* handle = decoder->handle;
    // Adding keeps the gapless flag: setting the flags outright would clear it.
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK || !allowS16Output(handle))
        return false;
    // No cleanup callback is given because the decoder does not own the data.
    if (mpg123_replace_reader_handle(handle, memoryRead, memorySeek, nullptr) != MPG123_OK)
        return false;
    // The decoder record becomes the handle that mpg123 passes to memoryRead and memorySeek.
    if (mpg123_open_handle(handle, decoder) != MPG123_OK)
        return false;
    // The scan walks the whole stream through the seek callback, and it is what makes the later
    // length exact.
    if (mpg123_scan(handle) != MPG123_OK)
        return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2))
        return false;
    // The length counts samples per channel, which is one per frame.
    off_t length = mpg123_length(handle);
    if (length <= 0)
        return false;
    decoder->sampleRate = static_cast<uint32_t>(rate);
    decoder->channels = static_cast<uint32_t>(channels);
    decoder->frameCount = static_cast<uint64_t>(length);
    return true;
}

bool Mp3Decoder_InitMemory(Mp3Decoder* decoder, const void* data, uint64_t size)
{
    if (decoder == nullptr || data == nullptr || size == 0)
        return false;
    // The record is cleared here in any case. An early return for a null decoder, null data or
    // zero size leaves it untouched.
    memset(decoder, 0, sizeof(*decoder));
    decoder->data = static_cast<const uint8_t*>(data);
    decoder->size = size;
    int error = MPG123_OK;
    decoder->handle = mpg123_new(nullptr, &error);
    if (decoder->handle == nullptr)
    {
        Log_ErrorF("MP3 decoder could not start: %s\n", mpg123_plain_strerror(error));
        return false;
    }
    if (!openStream(decoder))
    {
        Log_ErrorF("MP3 data not readable: %s\n", mpg123_strerror(decoder->handle));
        // Uninit closes and deletes the handle and nulls it, so later reads return 0 and seeks
        // return false.
        Mp3Decoder_Uninit(decoder);
        return false;
    }
    return true;
}

uint64_t Mp3Decoder_GetFrameCount(const Mp3Decoder* decoder)
{
    return decoder->frameCount;
}

uint64_t Mp3Decoder_ReadFramesS16(Mp3Decoder* decoder, int16_t* out, uint64_t frames)
{
    if (decoder->handle == nullptr || decoder->channels == 0)
        return 0;
    // A stereo frame is 4 bytes, so 1024 frames ask for 4096 bytes.
    size_t frameBytes = decoder->channels * sizeof(int16_t);
    size_t wanted = frames * frameBytes;
    size_t filled = 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    while (filled < wanted)
    {
        size_t done = 0;
        int result = mpg123_read(decoder->handle, bytes + filled, wanted - filled, &done);
        filled += done;
        // A new format mid-stream would change the frame layout under the
        // caller: the stream ends there, like an error.
        if (result != MPG123_OK || done == 0)
            break;
    }
    // Bytes of an incomplete last frame are not counted. For example, 4098 stereo bytes report
    // 1024 frames.
    return filled / frameBytes;
}

bool Mp3Decoder_SeekToFrame(Mp3Decoder* decoder, uint64_t frame)
{
    if (decoder->handle == nullptr)
        return false;
    // Only an exact landing counts as success, and mpg123's negative error codes never match a
    // frame number.
    return mpg123_seek(decoder->handle, static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
}

void Mp3Decoder_Uninit(Mp3Decoder* decoder)
{
    // A second call, or a call after a failed init, finds the handle null and returns.
    if (decoder == nullptr || decoder->handle == nullptr)
        return;
    mpg123_close(decoder->handle);
    mpg123_delete(decoder->handle);
    decoder->handle = nullptr;
}
