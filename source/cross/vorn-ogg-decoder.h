// vorn-ogg-decoder: Ogg Vorbis decoding from a block of memory into
// interleaved 16-bit samples at the file's own rate and channel count. The
// length is exact and seeks land on the requested sample; positions and
// lengths count samples per channel.
#pragma once
#include <stdint.h>

struct OggDecoder;

struct OggDecoderInfo
{
    int32_t sampleRate;
    int32_t channels;
    uint32_t workingBytes; // what the decoder record itself takes
};

// Null when the data is not a stream we can play from memory; the data must
// outlive the decoder.
OggDecoder* OggDecoder_OpenMemory(const void* data, uint64_t size);
OggDecoderInfo OggDecoder_GetInfo(const OggDecoder* decoder);
uint32_t OggDecoder_GetLengthSamples(const OggDecoder* decoder);
// Fills up to shorts samples (whole frames only); returns the frames written,
// fewer at the end of the stream or where the data gives out. Data damaged
// past repair ends the stream for good: later reads give nothing and seeks
// fail.
int32_t OggDecoder_GetSamplesShortInterleaved(OggDecoder* decoder, int16_t* out, int32_t shorts);
uint64_t OggDecoder_GetSampleOffset(OggDecoder* decoder);
// A sample from 0 to the length; false leaves the position undefined.
bool OggDecoder_Seek(OggDecoder* decoder, uint64_t sample);
bool OggDecoder_SeekStart(OggDecoder* decoder);
void OggDecoder_Close(OggDecoder* decoder);
