// vorn-memory: heap allocation counted per kind (graphics, general). The
// counters count requests and only grow.
#include "vorn/vorn-memory.h"

#include <stdlib.h>

// These are running totals of bytes requested. Each total grows before malloc is called, so a
// failed allocation still counts, and frees never subtract.
static uint64_t allocatedGraphicsMemory = 0;
static uint64_t allocatedGeneralMemory = 0;

void* vorn_AllocateGraphicsMemory(uint64_t size)
{
    allocatedGraphicsMemory += size;
    return malloc(size);
}

void vorn_FreeGraphicsMemory(void* pointer)
{
    free(pointer);
}

void* vorn_AllocateGeneralMemory(uint64_t size)
{
    allocatedGeneralMemory += size;
    return malloc(size);
}

void vorn_FreeGeneralMemory(void* pointer)
{
    free(pointer);
}

// The block comes from plain malloc, so it has only malloc's alignment, and it is counted in
// neither total.
void* vorn_AllocateAlignedMemory(uint64_t size)
{
    return malloc(size);
}

uint64_t vorn_GetAllocatedGraphicsMemoryBytes(void)
{
    return allocatedGraphicsMemory;
}

uint64_t vorn_GetAllocatedGeneralMemoryBytes(void)
{
    return allocatedGeneralMemory;
}

// Both arguments are ignored and the call returns at once. The MP3 loader still calls it after
// filling its buffer.
void vorn_CacheFlushRange(void*, uint64_t)
{
}
