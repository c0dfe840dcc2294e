// Audio tests: the sound system started for each test on the OpenAL Soft
// backend its program chose before its first OpenAL call (the wave writer or
// the null backend, see wavoutput.h), sounds loaded with what they logged,
// sound files made of given bytes in a folder of the test's own, and the
// wave writer's output read back.
#pragma once
#include "tempfolder.h"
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
    // Loads a file made of these bytes. Every player reads the whole file
    // at its load, so each call may write over the last one's file.
    Sound* loadBytes(const std::string& bytes, uint32_t type = SoundTypeWav);
    // Closes the device, which completes the wave writer's file at output,
    // reads the file and opens the device again.
    WavData heard(const std::string& output);

    std::string log;

  private:
    TempFolder folder_{"vorn-audio-"};
};
