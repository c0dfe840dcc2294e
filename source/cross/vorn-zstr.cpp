// vorn-zstr: building, comparing, hashing and releasing zstr values.
#include "vorn/vorn-zstr.h"

#include <stdlib.h>
#include <string.h>

zstr Zstr_Empty(void)
{
    zstr s;
    // All zero means inline, length 0, with inlineData[0] already the terminator.
    memset(&s, 0, sizeof(s));
    return s;
}

// A failed heap allocation leaves the valid empty string.
zstr Zstr_FromBytes(const char* bytes, size_t length)
{
    zstr s = Zstr_Empty();
    // Short strings live inside the struct, and the terminator is written at inlineData[length].
    if (length <= ZstrInlineMax)
    {
        if (length > 0)
            memcpy(s.inlineData, bytes, length);
        s.inlineData[length] = '\0';
        s.inlineLength = static_cast<uint8_t>(length);
        return s;
    }
    // Longer strings get an exact heap block plus one byte for the terminator, so the capacity
    // equals the length.
    char* buffer = static_cast<char*>(malloc(length + 1));
    if (buffer == nullptr)
        return s;
    memcpy(buffer, bytes, length);
    buffer[length] = '\0';
    s.onHeap = 1;
    s.heapData = buffer;
    s.heapLength = length;
    s.heapCapacity = length;
    return s;
}

zstr Zstr_FromCString(const char* text)
{
    if (text == nullptr)
        return Zstr_Empty();
    return Zstr_FromBytes(text, strlen(text));
}

size_t Zstr_Length(const zstr* s)
{
    // onHeap decides which length and which characters are live, here and in Zstr_Chars.
    return s->onHeap ? s->heapLength : s->inlineLength;
}

const char* Zstr_Chars(const zstr* s)
{
    return s->onHeap ? s->heapData : s->inlineData;
}

void Zstr_Release(zstr* s)
{
    // Only a heap block is freed. Zeroing leaves the empty string, so a second Release frees
    // nothing.
    if (s->onHeap)
        free(s->heapData);
    memset(s, 0, sizeof(*s));
}

bool Zstr_Equal(const zstr* a, const zstr* b)
{
    size_t length = Zstr_Length(a);
    // Lengths are compared first, and memcmp compares bytes, so embedded zero bytes count.
    return length == Zstr_Length(b) && memcmp(Zstr_Chars(a), Zstr_Chars(b), length) == 0;
}

bool Zstr_EqualCString(const zstr* a, const char* text)
{
    // A null text matches only a zstr of length 0.
    if (text == nullptr)
        return Zstr_Length(a) == 0;
    size_t length = strlen(text);
    return length == Zstr_Length(a) && memcmp(Zstr_Chars(a), text, length) == 0;
}

// A sum of small signed remainders: cheap, collides often, and lookups stay
// exact through Zstr_Equal.
uint64_t Zstr_Hash(const zstr* s)
{
    const char* chars = Zstr_Chars(s);
    size_t length = Zstr_Length(s);
    uint64_t sum = 0;
    for (size_t i = 0; i < length; i++)
    {
        // The remainder of a signed char keeps its sign, so bytes above 0x7F add negative amounts
        // that wrap in the sum. "ab" gives 97%7 + 98%7 = 6 + 0 = 6, and any reordering gives the
        // same hash.
        int8_t c = static_cast<int8_t>(chars[i]);
        sum += static_cast<uint64_t>(static_cast<int64_t>(c % 7));
    }
    return sum;
}
