// ZStrFactory: string constants for scripts, counted per distinct literal.
#include "angelscript/ZStrFactory.h"

#include <string.h>

const void* ZStrFactory::GetStringConstant(const char* data, AS_NAMESPACE_QUALIFIER asUINT length)
{
    zstr key = Zstr_FromBytes(data, length);
    auto found = constants.find(key);
    if (found != constants.end())
    {
        found->second++;
        Zstr_Release(&key);
        return &found->first;
    }
    return &constants.emplace(key, 1).first->first;
}

int ZStrFactory::ReleaseStringConstant(const void* str)
{
    auto found = constants.find(*static_cast<const zstr*>(str));
    if (found == constants.end())
        return -1;
    if (--found->second > 0)
        return 0;
    // Take the key out before erasing: the erased node is gone, and the copy
    // still holds the buffer to free.
    zstr key = found->first;
    constants.erase(found);
    Zstr_Release(&key);
    return 0;
}

int ZStrFactory::GetRawStringData(const void* str, char* data, AS_NAMESPACE_QUALIFIER asUINT* length) const
{
    if (str == nullptr)
        return -1;
    const zstr* s = static_cast<const zstr*>(str);
    if (length != nullptr)
        *length = static_cast<AS_NAMESPACE_QUALIFIER asUINT>(Zstr_Length(s));
    if (data != nullptr)
        memcpy(data, Zstr_Chars(s), Zstr_Length(s));
    return 0;
}

ZStrFactory::~ZStrFactory()
{
    for (auto& entry : constants)
    {
        zstr key = entry.first;
        Zstr_Release(&key);
    }
    constants.clear();
}
