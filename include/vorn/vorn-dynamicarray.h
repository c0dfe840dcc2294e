// vorn-dynamicarray: the growable array that scenes, nodes and the asset
// tables keep their records in, generated per element type by value
// (Create/Add/Get) or by pointer (CreatePtr/AddPtr/GetPtr). Arrays grow by
// doubling and are never freed.
//
// DYNAMIC_ARRAY_DECLARE(T) goes in the element type's header;
// DYNAMIC_ARRAY_DEFINE(T, "source/path.cpp") in exactly one source file, whose
// path the assertions report.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include "vorn-assert.h"

// The record keeps no slot size or element type; every call supplies the slot size, so an array
// must stay with the functions of the family (value or pointer) that created it.
struct DynamicArray
{
    // One block of capacity slots, each sizeof(T) bytes for a value array or sizeof(T*) bytes for
    // a pointer array.
    void* data;
    // Measured in slots, not bytes.
    uint64_t capacity;
    // Slots filled so far. The Get functions treat any index at or past this as absent even when
    // capacity is larger, and Count returns it unchanged.
    uint64_t count;
};

// Ends the process when the heap cannot hold the array: going on would write
// through null or lose the elements already stored.
void* DynamicArray_Allocate(void* old, uint64_t slots, uint64_t slotSize, const char* path, int32_t line,
                            const char* typeName);
// path, line and typeName are only passed on for reports; the slot size fixes the layout.
DynamicArray* DynamicArray_CreateRaw(uint64_t capacity, uint64_t slotSize, const char* path, int32_t line,
                                     const char* typeName);
// Copies slotSize bytes from element. AddPtr passes the address of its pointer parameter, so the
// pointer value is stored and the object it points to is not copied.
uint64_t DynamicArray_AppendRaw(DynamicArray* array, const void* element, uint64_t slotSize, const char* path,
                                int32_t line, const char* typeName);

// Prototypes only. The names are built by pasting T, so T must be a single identifier: `struct X`,
// `X*` or `unsigned int` cannot be used; use a typedef name.
#define DYNAMIC_ARRAY_DECLARE(T)                                                                             \
    DynamicArray* DynamicArray_Create##T(uint64_t capacity);                                                 \
    DynamicArray* DynamicArray_CreatePtr##T(uint64_t capacity);                                              \
    uint64_t DynamicArray_Add##T(DynamicArray* array, T element);                                            \
    uint64_t DynamicArray_AddPtr##T(DynamicArray* array, T* element);                                        \
    T* DynamicArray_Get##T(DynamicArray* array, uint64_t index);                                             \
    T* DynamicArray_GetPtr##T(DynamicArray* array, uint64_t index);                                          \
    uint64_t DynamicArray_Count##T(const DynamicArray* array);

// Each wrapper fills in sizeof(T) or sizeof(T*), so the value and pointer families differ only in
// slot size. __LINE__ and #T name the line where this macro is written and the type's spelling.
// Get returns an address inside data, which holds only while data stays where it is. GetPtr
// returns the stored pointer, so null means either an index past count or a null that was added:
// with count 3, index 3 gives null, and index 2 gives whatever was added third.
#define DYNAMIC_ARRAY_DEFINE(T, PATH)                                                                        \
    DynamicArray* DynamicArray_Create##T(uint64_t capacity)                                                  \
    {                                                                                                        \
        return DynamicArray_CreateRaw(capacity, sizeof(T), PATH, __LINE__, #T);                              \
    }                                                                                                        \
    DynamicArray* DynamicArray_CreatePtr##T(uint64_t capacity)                                               \
    {                                                                                                        \
        return DynamicArray_CreateRaw(capacity, sizeof(T*), PATH, __LINE__, #T);                             \
    }                                                                                                        \
    uint64_t DynamicArray_Add##T(DynamicArray* array, T element)                                             \
    {                                                                                                        \
        return DynamicArray_AppendRaw(array, &element, sizeof(T), PATH, __LINE__, #T);                       \
    }                                                                                                        \
    uint64_t DynamicArray_AddPtr##T(DynamicArray* array, T* element)                                         \
    {                                                                                                        \
        return DynamicArray_AppendRaw(array, &element, sizeof(T*), PATH, __LINE__, #T);                      \
    }                                                                                                        \
    T* DynamicArray_Get##T(DynamicArray* array, uint64_t index)                                              \
    {                                                                                                        \
        return index < array->count ? static_cast<T*>(array->data) + index : nullptr;                        \
    }                                                                                                        \
    T* DynamicArray_GetPtr##T(DynamicArray* array, uint64_t index)                                           \
    {                                                                                                        \
        return index < array->count ? static_cast<T**>(array->data)[index] : nullptr;                        \
    }                                                                                                        \
    uint64_t DynamicArray_Count##T(const DynamicArray* array)                                                \
    {                                                                                                        \
        return array->count;                                                                                 \
    }
