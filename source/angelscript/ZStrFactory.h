// ZStrFactory: the script engine's string-constant factory for zstr. Equal
// literals share one counted entry whose key address is the literal's value.
#pragma once
#include <angelscript.h>
#include <unordered_map>

#include "vorn/vorn-zstr.h"

class ZStrFactory : public AS_NAMESPACE_QUALIFIER asIStringFactory
{
public:
    const void* GetStringConstant(const char* data, AS_NAMESPACE_QUALIFIER asUINT length) override;
    int ReleaseStringConstant(const void* str) override;
    int GetRawStringData(const void* str, char* data, AS_NAMESPACE_QUALIFIER asUINT* length) const override;
    ~ZStrFactory() override;

    // Node-based, so a stored key keeps its address until it is erased.
    std::unordered_map<zstr, int32_t, ZstrHash, ZstrEqual> constants;
};
