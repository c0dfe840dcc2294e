// vorn-dynamicarray: the shared body of every generated DynamicArray
// instance; the instances only pass their element size and names.
#include "vorn/vorn-dynamicarray.h"
#include "vorn/vorn-util.h"

#include <string.h>

void* DynamicArray_Allocate(void* old, uint64_t slots, uint64_t slotSize, const char* path, int32_t line,
                            const char* typeName)
{
    void* data = nullptr;
    // This guard refuses a size whose product slots * slotSize would wrap around 64 bits. In that
    // case data stays null and the assertion below reports it.
    if (slots <= UINT64_MAX / slotSize)
        data = realloc(old, slots * slotSize);
    if (data == nullptr)
        AssertFunctionPrintf(path, line, "Out of memory for DynamicArray of %s", typeName);
    return data;
}

DynamicArray* DynamicArray_CreateRaw(uint64_t capacity, uint64_t slotSize, const char* path, int32_t line,
                                     const char* typeName)
{
    // A capacity of 0 is refused because growth doubles the capacity, and 0 doubled stays 0.
    if (capacity == 0)
        AssertFunctionPrintf(path, line, "Cannot create empty DynamicArray for %s", typeName);
    DynamicArray* array =
        static_cast<DynamicArray*>(DynamicArray_Allocate(nullptr, 1, sizeof(DynamicArray), path, line, typeName));
    array->data = DynamicArray_Allocate(nullptr, capacity, slotSize, path, line, typeName);
    array->capacity = capacity;
    array->count = 0;
    return array;
}

uint64_t DynamicArray_AppendRaw(DynamicArray* array, const void* element, uint64_t slotSize, const char* path,
                                int32_t line, const char* typeName)
{
    if (array->count + 1 > array->capacity)
    {
        // Growth doubles the capacity: with capacity 4 and count 4, the next append reallocates to
        // 8 slots.
        array->data = DynamicArray_Allocate(array->data, array->capacity * 2, slotSize, path, line, typeName);
        array->capacity *= 2;
    }
    memcpy(static_cast<char*>(array->data) + array->count * slotSize, element, slotSize);
    // Returns the new element's index, which is the count before the increment, so the first
    // append returns 0.
    return array->count++;
}
