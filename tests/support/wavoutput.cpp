// Audio tests: the wave-writer set-up and the reader of its output.
#include "wavoutput.h"
#include "testsupport.h"

#include <AL/alc.h>
#include <AL/alext.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Points OpenAL Soft at its wave or null backend through environment variables, and reads back the
// RIFF/WAVE file that the wave backend writes. The wave set-up writes a config file and registers
// both files for removal at exit by the process that made them. WavOutput_Read and
// WavOutput_IsComplete walk the file's chunks from offset 12, and the Wav_ functions then measure
// the 16-bit samples over half-open ranges. The device clock lets a test wait for mixed audio
// rather than wall time.
std::string WavOutput_UseWaveBackend(const char* name)
{
    return WavOutput_UseWaveBackendAt(std::string("/tmp/vorn-") + name + "-" + std::to_string(getpid()));
}

// The process that set the backend up removes its files when it ends; its
// forked children run the same exit handlers and must leave them alone.
static std::vector<std::string>& filesToRemove()
{
    // A function-local static is built on first use, so registration works whatever order static
    // objects start in.
    static std::vector<std::string> files;
    return files;
}

static pid_t ownerPid_;

static void removeFiles(void)
{
    // Forked children inherit the atexit registration; comparing pids makes only the registering
    // process unlink the files.
    if (getpid() != ownerPid_)
        return;
    for (const std::string& path : filesToRemove())
        unlink(path.c_str());
}

static void removeAtExit(const std::string& path)
{
    // The handler is registered only with the first path, so atexit holds it once. The process
    // making that first call becomes the owner.
    if (filesToRemove().empty())
    {
        ownerPid_ = getpid();
        atexit(removeFiles);
    }
    filesToRemove().push_back(path);
}

std::string WavOutput_UseWaveBackendAt(const std::string& base)
{
    std::string output = base + ".wav";
    std::string config = base + ".conf";
    removeAtExit(output);
    removeAtExit(config);
    FILE* file = fopen(config.c_str(), "w");
    if (file == nullptr)
        abort();
    // Mono int16 at 44100 Hz, with no dither and no limiter, leaves the samples as mixed. The
    // [wave] section names the output file.
    fprintf(file,
            "[general]\nchannels = mono\nsample-type = int16\nfrequency = 44100\ndither = false\n"
            "output-limiter = false\nperiod_size = 512\n[wave]\nfile = %s\n",
            output.c_str());
    fclose(file);
    // Overwrite flag 1 replaces any value the caller's environment already holds.
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return output;
}

int WavOutput_UseNullBackend(void)
{
    return setenv("ALSOFT_DRIVERS", "null", 1);
}

int64_t WavOutput_DeviceClockNs(void)
{
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    if (device == nullptr)
        return 0;
    // The 64-bit query is an extension function looked up at run time; when the device lacks it,
    // clock stays 0.
    LPALCGETINTEGER64VSOFT getInteger64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint64SOFT clock = 0;
    if (getInteger64 != nullptr)
        getInteger64(device, ALC_DEVICE_CLOCK_SOFT, 1, &clock);
    return clock;
}

bool WavOutput_AwaitDeviceMs(int ms)
{
    // The target is relative to the clock now: waiting 100 ms from a clock of 2,000,000,000 ns
    // runs until it reaches 2,100,000,000. Polling 2000 times at 10 ms bounds the wait to about 20
    // seconds.
    int64_t until = WavOutput_DeviceClockNs() + int64_t(ms) * 1000000;
    for (int i = 0; i < 2000; i++)
    {
        if (WavOutput_DeviceClockNs() >= until)
            return true;
        usleep(10 * 1000);
    }
    return false;
}

static uint32_t u32(const std::string& s, size_t at)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(s.data()) + at;
    // Fields are little-endian, so bytes 10 00 00 00 read as 16. b[3] is widened to uint32_t
    // before its shift by 24, so a byte of 0x80 or more does not pass through a signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

static uint16_t u16(const std::string& s, size_t at)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(s.data()) + at;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

WavData WavOutput_Read(const std::string& path)
{
    WavData wav = {false, 0, 0, {}};
    std::string bytes = ReadFileText(path);
    // A RIFF header takes 12 bytes: "RIFF", a size, then "WAVE". Anything shorter or different
    // returns with ok false.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    uint16_t bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        uint32_t size = u32(bytes, at + 4);
        size_t body = at + 8;
        // A size field larger than the bytes left is capped to them, so a truncated file still
        // yields the samples it holds.
        size_t available = bytes.size() - body < size ? bytes.size() - body : size;
        if (bytes.compare(at, 4, "fmt ") == 0 && available >= 16)
        {
            // Within the fmt body, the channel count sits at offset 2, the sample rate at 4 and
            // the bits per sample at 14.
            wav.channels = u16(bytes, body + 2);
            wav.rate = u32(bytes, body + 4);
            bits = u16(bytes, body + 14);
        }
        else if (bytes.compare(at, 4, "data") == 0 && bits == 16)
        {
            // A data chunk counts only after a fmt chunk has given 16 bits. available / 2 drops an
            // odd trailing byte, and the first such chunk ends the walk.
            wav.samples.resize(available / 2);
            memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
            wav.ok = true;
            return wav;
        }
        // A chunk body of odd size is followed by one pad byte: a 9-byte chunk at offset 12 moves
        // the walk to 12 + 8 + 9 + 1 = 30.
        at = body + size + (size & 1);
    }
    return wav;
}

bool WavOutput_IsComplete(const std::string& path)
{
    std::string bytes = ReadFileText(path);
    // The RIFF size counts everything after its own 8 bytes, so a 1,000-byte file must state 992.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || u32(bytes, 4) != bytes.size() - 8)
        return false;
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(bytes, at + 4))
    {
        if (bytes.compare(at, 4, "data") == 0)
            return u32(bytes, at + 4) == bytes.size() - at - 8;
    }
    return false;
}

size_t Wav_FirstLoud(const std::vector<int16_t>& s, int16_t threshold)
{
    for (size_t i = 0; i < s.size(); i++)
    {
        if (abs(s[i]) > threshold)
            return i;
    }
    // 0 doubles as "none". Only Wav_EndLoud returning 0 tells that case apart from a loud first
    // sample.
    return 0;
}

size_t Wav_EndLoud(const std::vector<int16_t>& s, int16_t threshold)
{
    for (size_t i = s.size(); i > 0; i--)
    {
        if (abs(s[i - 1]) > threshold)
            return i;
    }
    return 0;
}

std::vector<WavSpan> Wav_LoudSpans(const std::vector<int16_t>& s, int16_t threshold, size_t gap)
{
    std::vector<WavSpan> spans;
    // Starting quiet above gap makes the first loud sample open a span. After that, a loud sample
    // opens a new span only when more than gap quiet samples came before it. With gap 2, loud
    // samples at 0 and 3 give one span {0, 4}, while loud samples at 0 and 4 give {0, 1} and {4,
    // 5}.
    size_t quiet = gap + 1;
    for (size_t i = 0; i < s.size(); i++)
    {
        if (abs(s[i]) > threshold)
        {
            if (quiet > gap)
                spans.push_back({i, i + 1});
            spans.back().end = i + 1;
            quiet = 0;
        }
        else
            quiet++;
    }
    return spans;
}

size_t Wav_LongestQuiet(const std::vector<int16_t>& s, size_t begin, size_t end, int16_t threshold)
{
    size_t longest = 0, run = 0;
    for (size_t i = begin; i < end && i < s.size(); i++)
    {
        // Any sample above threshold resets the run to 0.
        run = abs(s[i]) <= threshold ? run + 1 : 0;
        if (run > longest)
            longest = run;
    }
    return longest;
}

double Wav_Frequency(const std::vector<int16_t>& s, size_t begin, size_t end, uint32_t rate)
{
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = begin + 1; i < end && i < s.size(); i++)
    {
        // A rising crossing is a negative sample followed by one at or above zero.
        if (s[i - 1] < 0 && s[i] >= 0)
        {
            if (crossings == 0)
                first = i;
            last = i;
            crossings++;
        }
    }
    if (crossings < 2)
        return 0.0;
    // crossings - 1 whole periods fit between the first and last crossing. Crossings at 100, 200
    // and 300 at 44100 Hz give 2 × 44100 / 200 = 441 Hz.
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

double Wav_Rms(const std::vector<int16_t>& s, size_t begin, size_t end)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = begin; i < end && i < s.size(); i++, n++)
        sum += static_cast<double>(s[i]) * s[i];
    // Dividing by 32768 gives a fraction of full scale: a constant 16384 gives 0.5. An empty range
    // gives 0.
    return n > 0 ? sqrt(sum / n) / 32768.0 : 0.0;
}
