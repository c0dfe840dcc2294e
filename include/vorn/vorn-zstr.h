// vorn-zstr: the library's 32-byte string value. Up to 22 characters live
// inline; longer strings own one heap buffer. A copy moves ownership; the
// owner releases a heap buffer with Zstr_Release.
#pragma once
#include <stdint.h>
#include <stddef.h>

struct zstr
{
    uint8_t onHeap;
    union
    {
        struct
        {
            char inlineData[23];
            uint8_t inlineLength;
        };
        struct
        {
            char* heapData;
            uint64_t heapLength;
            uint64_t heapCapacity;
        };
    };
};
static_assert(sizeof(zstr) == 32, "zstr is registered with scripts as a 32-byte value");

static const size_t ZstrInlineMax = 22;

zstr Zstr_FromCString(const char* text);         // null gives the empty string
zstr Zstr_FromBytes(const char* bytes, size_t length); // bytes are copied as they are
zstr Zstr_Empty(void);
size_t Zstr_Length(const zstr* s);
const char* Zstr_Chars(const zstr* s); // always NUL-terminated
void Zstr_Release(zstr* s);            // frees a heap buffer, leaves the empty string
bool Zstr_Equal(const zstr* a, const zstr* b);
bool Zstr_EqualCString(const zstr* a, const char* text);
uint64_t Zstr_Hash(const zstr* s);

struct ZstrHash
{
    uint64_t operator()(const zstr& s) const
    {
        return Zstr_Hash(&s);
    }
};

struct ZstrEqual
{
    bool operator()(const zstr& a, const zstr& b) const
    {
        return Zstr_Equal(&a, &b);
    }
};
