// make_audio_fixtures: writes the audio test fixtures into tests/data/audio
// (or the folder given as the first argument). WAV files are written here,
// byte by byte, including the malformed ones; the Ogg Vorbis and MP3 files
// are encoded from WAVs written here with oggenc and lame.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Writes the low 16 bits of value in little-endian order, as RIFF requires; 0x1234 becomes 34 12,
// and any higher bits are dropped.
static void putU16(Bytes* out, uint32_t value)
{
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

// Little-endian 32-bit value written as the low half and then the high half, so 0x00012345 becomes
// 45 23 01 00.
static void putU32(Bytes* out, uint32_t value)
{
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

// Copies exactly four characters with no terminator, so id must hold at least four.
static void putId(Bytes* out, const char* id)
{
    out->insert(out->end(), id, id + 4);
}

struct WaveSpec
{
    uint16_t formatTag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t formatBodySize; // 16, 18 or 40
};

static void putFormatChunk(Bytes* out, const WaveSpec& spec)
{
    // Bytes per frame: stereo 16-bit gives 2 * 16 / 8 = 4, so the byte rate written below is 44100
    // * 4 = 176400.
    uint32_t blockAlign = spec.channels * spec.bits / 8;
    putId(out, "fmt ");
    putU32(out, spec.formatBodySize);
    putU16(out, spec.formatTag);
    putU16(out, spec.channels);
    putU32(out, spec.rate);
    putU32(out, spec.rate * blockAlign);
    putU16(out, blockAlign);
    putU16(out, spec.bits);
    // The extension-size field counts the bytes after the first 18: 0 for an 18-byte body and 22
    // for a 40-byte one.
    if (spec.formatBodySize >= 18)
        putU16(out, spec.formatBodySize - 18);
    if (spec.formatBodySize == 40)
    {
        // The 22 extension bytes are 2 valid bits, a 4-byte channel mask, a 2-byte sub-format and
        // these 14 bytes.
        static const uint8_t pcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        putU16(out, spec.bits);                  // valid bits
        putU32(out, spec.channels == 2 ? 3 : 4); // channel mask
        putU16(out, 1);                          // PCM sub-format
        out->insert(out->end(), pcmGuidTail, pcmGuidTail + 14);
    }
}

// The size field holds the unpadded body length, but an odd body gets one zero pad byte so the
// next chunk starts on an even offset; a 5-byte body is written as size 5 followed by 6 bytes.
static void putChunk(Bytes* out, const char* id, const Bytes& body)
{
    putId(out, id);
    putU32(out, static_cast<uint32_t>(body.size()));
    out->insert(out->end(), body.begin(), body.end());
    if (body.size() & 1)
        out->push_back(0);
}

// Tone segments: frequency in Hz and length in frames, played one after the
// other at the given amplitude; every channel carries the same signal.
struct Segment
{
    double frequency;
    uint32_t frames;
};

static Bytes toneSamples(const WaveSpec& spec, const std::vector<Segment>& segments, double amplitude)
{
    // Phase is kept across segments, so the wave carries on without a jump where the frequency
    // changes.
    Bytes data;
    double phase = 0.0;
    for (const Segment& segment : segments)
    {
        for (uint32_t i = 0; i < segment.frames; i++)
        {
            double value = amplitude * sin(phase);
            // Each frame advances the phase by 2π·frequency/rate, which is about 0.0627 radians
            // for 440 Hz at 44100.
            phase += 2.0 * M_PI * segment.frequency / spec.rate;
            for (uint16_t c = 0; c < spec.channels; c++)
            {
                // 8-bit samples are unsigned around 128, so a value of 0.5 gives lround(191.5) =
                // 192; 16-bit samples are signed and written little-endian.
                if (spec.bits == 8)
                    data.push_back(static_cast<uint8_t>(lround(128.0 + 127.0 * value)));
                else if (spec.bits == 16)
                    putU16(&data, static_cast<uint16_t>(static_cast<int16_t>(lround(32767.0 * value))));
                else
                {
                    // For 24 bits the value is scaled to the 24-bit range and its three low bytes
                    // are written, least significant first.
                    int32_t v = static_cast<int32_t>(lround(8388607.0 * value));
                    for (int b = 0; b < spec.bits / 8; b++)
                        data.push_back(static_cast<uint8_t>(v >> (8 * b)));
                }
            }
        }
    }
    return data;
}

// RIFF header, then the chunks in order; the RIFF size covers them.
static Bytes riff(const std::vector<Bytes>& chunks)
{
    // The RIFF size counts "WAVE" and every chunk, but not the 8-byte RIFF header itself.
    Bytes body;
    putId(&body, "WAVE");
    for (const Bytes& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes out;
    putId(&out, "RIFF");
    putU32(&out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

static Bytes formatChunk(const WaveSpec& spec)
{
    Bytes chunk;
    putFormatChunk(&chunk, spec);
    return chunk;
}

static Bytes chunk(const char* id, const Bytes& body)
{
    Bytes out;
    putChunk(&out, id, body);
    return out;
}

static Bytes plainWave(const WaveSpec& spec, const std::vector<Segment>& segments, double amplitude)
{
    return riff({formatChunk(spec), chunk("data", toneSamples(spec, segments, amplitude))});
}

// Set in main before any path is built.
static std::string folder;

static std::string pathOf(const char* name)
{
    return folder + "/" + name;
}

static void writeFile(const std::string& path, const Bytes& bytes)
{
    // Any open or write failure ends the program with status 1, so a run either writes every
    // fixture or stops at the first failure.
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    fclose(file);
}

static void run(const std::string& command)
{
    // A nonzero status from system, including a missing encoder, stops the program.
    if (system(command.c_str()) != 0)
    {
        fprintf(stderr, "failed: %s\n", command.c_str());
        exit(1);
    }
}

static void writeWaves(void)
{
    // Fields in order: format tag, channels, rate, bits, format body size.
    const WaveSpec mono16 = {1, 1, 44100, 16, 16};
    const WaveSpec stereo16 = {1, 2, 44100, 16, 16};
    // 13230 frames at 44100 Hz last 0.3 s, and 8820 frames last 0.2 s.
    writeFile(pathOf("tone440.wav"), plainWave(mono16, {{440.0, 13230}}, 0.5));
    writeFile(pathOf("tone660.wav"), plainWave(mono16, {{660.0, 8820}}, 0.25));
    writeFile(pathOf("stereo16.wav"), plainWave(stereo16, {{440.0, 100}}, 0.5));
    // 101 one-byte frames make an odd data chunk, so this file also carries a pad byte.
    writeFile(pathOf("mono8.wav"), plainWave({1, 1, 22050, 8, 16}, {{440.0, 101}}, 0.5));
    writeFile(pathOf("stereo8.wav"), plainWave({1, 2, 22050, 8, 16}, {{440.0, 100}}, 0.5));
    writeFile(pathOf("fmt18.wav"), plainWave({1, 1, 44100, 16, 18}, {{440.0, 100}}, 0.5));
    writeFile(pathOf("extensible.wav"), plainWave({0xFFFE, 2, 48000, 16, 40}, {{440.0, 100}}, 0.5));
    // 960 frames at 96000 Hz last 10 ms.
    writeFile(pathOf("rate96k.wav"), plainWave({1, 1, 96000, 16, 16}, {{440.0, 960}}, 0.5));
    writeFile(pathOf("mono24.wav"), plainWave({1, 1, 44100, 24, 16}, {{440.0, 100}}, 0.5));
    writeFile(pathOf("float32.wav"), plainWave({3, 1, 44100, 32, 16}, {{440.0, 100}}, 0.5));
    writeFile(pathOf("three_channels.wav"), plainWave({1, 3, 44100, 16, 16}, {{440.0, 100}}, 0.5));

    Bytes samples = toneSamples(mono16, {{440.0, 100}}, 0.5);
    // Five bytes, so the LIST chunk is odd-sized and needs a pad byte before the next chunk.
    Bytes oddList = {'I', 'N', 'F', 'O', 'x'};
    writeFile(pathOf("list_chunk.wav"),
              riff({formatChunk(mono16), chunk("LIST", oddList), chunk("data", samples)}));
    // Same chunks with LIST ahead of fmt, so a reader must not assume fmt comes first.
    writeFile(pathOf("list_first.wav"),
              riff({chunk("LIST", oddList), formatChunk(mono16), chunk("data", samples)}));
    // fmt and LIST only, with no data chunk at all.
    writeFile(pathOf("no_data.wav"), riff({formatChunk(mono16), chunk("LIST", oddList)}));

    // The data chunk claims 1000 frames and holds 100 and a half.
    Bytes shortData = riff({formatChunk(mono16)});
    // The data chunk is appended after riff has computed its size, so the RIFF size does not cover
    // it either.
    putId(&shortData, "data");
    // 2000 bytes is 1000 mono 16-bit frames; 100 frames take 200 bytes, and the extra 0x7F is half
    // a frame.
    putU32(&shortData, 2000);
    shortData.insert(shortData.end(), samples.begin(), samples.end());
    shortData.push_back(0x7F);
    writeFile(pathOf("short_data.wav"), shortData);
}

// Music: 0.6 s of 440 Hz, then 0.6 s of 660 Hz, so the output tells where
// in the music it came from.
static void writeMusic(void)
{
    std::string source = pathOf("music-source.wav");
    const WaveSpec stereo16 = {1, 2, 44100, 16, 16};
    // 26460 frames at 44100 Hz last 0.6 s per tone.
    writeFile(source, plainWave(stereo16, {{440.0, 26460}, {660.0, 26460}}, 0.4));
    // Paths are wrapped in single quotes so a folder name with spaces stays one shell argument.
    run("oggenc -Q -s 1 -q 2 -o '" + pathOf("music.ogg") + "' '" + source + "'");
    run("lame --quiet -b 128 --resample 44.1 '" + source + "' '" + pathOf("music.mp3") + "'");

    // The same source file is overwritten for each encode and removed once the last one is done.
    writeFile(source, plainWave({1, 1, 22050, 16, 16}, {{440.0, 11025}}, 0.4));
    run("oggenc -Q -s 2 -q 0 -o '" + pathOf("mono.ogg") + "' '" + source + "'");

    writeFile(source, plainWave({1, 6, 44100, 16, 16}, {{440.0, 4410}}, 0.4));
    run("oggenc -Q -s 3 -q 0 -o '" + pathOf("six_channels.ogg") + "' '" + source + "'");
    remove(source.c_str());
}

int main(int argc, char** argv)
{
    // Without an argument the fixtures go to the default relative folder.
    folder = argc > 1 ? argv[1] : "tests/data/audio";
    writeWaves();
    writeMusic();
    printf("audio fixtures written to %s\n", folder.c_str());
    return 0;
}
