// Audio tests: every alBufferData call of the test process, recorded on its
// way to OpenAL, so a test can see exactly which bytes a voice or the
// stream was given. Linked in only by the programs that read it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct AlUpload
{
    uint32_t buffer;
    int32_t format;
    int32_t frequency;
    std::string bytes;
};

// The uploads since the last clear, oldest first.
const std::vector<AlUpload>& AlUpload_All(void);
void AlUpload_Clear(void);
