// Audio tests: pointing OpenAL Soft at its wave writer and reading back what
// it played, with the few measures the tests need.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Must run before the process's first OpenAL call: OpenAL Soft reads its
// configuration once. The device writes 44.1 kHz mono 16-bit PCM without
// dither to the returned path, rewritten by every device opened. Leaves
// the overrides of the caller's environment (ALSOFT_DRIVERS) behind. The
// configuration and the output are removed when the calling process exits.
std::string WavOutput_UseWaveBackend(const char* name);
// The same with the configuration and the output beside base: base.conf and
// base.wav (returned).
std::string WavOutput_UseWaveBackendAt(const std::string& base);
// For tests that load or play sounds without listening: OpenAL Soft plays
// into nothing, whatever the caller's environment says. Same timing rule.
int WavOutput_UseNullBackend(void);
// Nanoseconds of audio the current context's device has mixed: it runs on
// while the test's own thread waits.
int64_t WavOutput_DeviceClockNs(void);
// Waits until the device has mixed ms more milliseconds of audio, however
// slowly a busy machine lets it; false when it has not after 20 seconds.
bool WavOutput_AwaitDeviceMs(int ms);

struct WavData
{
    bool ok;
    uint32_t rate;
    uint16_t channels;
    std::vector<int16_t> samples; // interleaved
};

// Reads 16-bit PCM from a RIFF/WAVE file, walking its chunks.
WavData WavOutput_Read(const std::string& path);
// True when the file is a finished RIFF/WAVE file: its RIFF size and the size
// of its data chunk reach exactly to the file's end. The wave writer puts
// them in only when its device is closed.
bool WavOutput_IsComplete(const std::string& path);

// Index of the first and one past the last sample whose magnitude exceeds
// threshold; both 0 when there is none.
size_t Wav_FirstLoud(const std::vector<int16_t>& s, int16_t threshold);
size_t Wav_EndLoud(const std::vector<int16_t>& s, int16_t threshold);
struct WavSpan
{
    size_t begin, end;
};
// The loud stretches of the output, split wherever it stays at or below
// threshold for longer than gap samples.
std::vector<WavSpan> Wav_LoudSpans(const std::vector<int16_t>& s, int16_t threshold, size_t gap);
// Longest run of samples at or below threshold inside [begin, end).
size_t Wav_LongestQuiet(const std::vector<int16_t>& s, size_t begin, size_t end, int16_t threshold);
// Frequency from rising zero crossings over [begin, end).
double Wav_Frequency(const std::vector<int16_t>& s, size_t begin, size_t end, uint32_t rate);
// Root mean square over [begin, end), as a fraction of full scale.
double Wav_Rms(const std::vector<int16_t>& s, size_t begin, size_t end);
