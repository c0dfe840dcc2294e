// scriptvorn: the library's API as scripts see it: integer and handle type
// names, the zstr string type with its string-constant factory, the vorn_*
// functions, the debug colours and the controller buttons.
#pragma once
#include <angelscript.h>

// After the array, math and OpenGL registrations (the GLU declarations use
// the GL type names) and before the first build.
extern "C" void RegisterVORN(AS_NAMESPACE_QUALIFIER asIScriptEngine* engine);
