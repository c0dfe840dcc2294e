// vorn-memory: heap allocation with per-kind counters of bytes requested.
#pragma once
#include <stdint.h>
#include <stddef.h>

void* vorn_AllocateGraphicsMemory(uint64_t size);
void vorn_FreeGraphicsMemory(void* pointer);
void* vorn_AllocateGeneralMemory(uint64_t size);
void vorn_FreeGeneralMemory(void* pointer);
void* vorn_AllocateAlignedMemory(uint64_t size);
// Graphics and general bytes are counted separately, and each getter reads only its own kind. No
// getter is declared for aligned allocations.
uint64_t vorn_GetAllocatedGraphicsMemoryBytes(void);
uint64_t vorn_GetAllocatedGeneralMemoryBytes(void);
void vorn_CacheFlushRange(void* pointer, uint64_t size);
