// vorn-mp3-decoder: MP3 decoding from a block of memory into interleaved
// 16-bit frames at the file's own rate and channel count. The length is
// exact (gapless) and seeks land on the requested frame.
#pragma once
#include <stdint.h>
#include <stddef.h>

struct mpg123_handle_struct;

struct Mp3Decoder
{
    mpg123_handle_struct* handle;
    const uint8_t* data; // not owned
    uint64_t size;
    uint64_t cursor;
    uint32_t sampleRate;
    uint32_t channels;
    uint64_t frameCount;
};

// The record must be zeroed; the data must outlive the decoder.
bool Mp3Decoder_InitMemory(Mp3Decoder* decoder, const void* data, uint64_t size);
uint64_t Mp3Decoder_GetFrameCount(const Mp3Decoder* decoder);
// Reads up to frames frames; fewer at the end of the stream or where the
// decoder gives up.
uint64_t Mp3Decoder_ReadFramesS16(Mp3Decoder* decoder, int16_t* out, uint64_t frames);
bool Mp3Decoder_SeekToFrame(Mp3Decoder* decoder, uint64_t frame);
void Mp3Decoder_Uninit(Mp3Decoder* decoder);
