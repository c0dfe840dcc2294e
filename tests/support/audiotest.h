// Audio tests: the sound system started for each test on the OpenAL Soft
// backend its program chose before its first OpenAL call (the wave writer or
// the null backend, see wavoutput.h), sounds loaded with what they logged,
// WAV files made of given bytes, and the wave writer's output read back.
#pragma once
#include "vorn/vorn-audio.h"
#include "wavoutput.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

class AudioTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // What the load printed is in log.
    Sound* load(const std::string& path, uint32_t type = SoundTypeWav);
    // Loads a WAV file made of these bytes.
    Sound* loadBytes(const std::string& bytes);
    // Closes the device, which completes the wave writer's file at output,
    // reads the file and opens the device again.
    WavData heard(const std::string& output);

    std::string log;
};
