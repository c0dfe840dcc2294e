// Script tests: where a module keeps a script global, for a test that reads
// what the script holds or sets what it will read.
#pragma once
#include <angelscript.h>

// The global's address, null when there is no module or no such global.
void* scriptGlobal(AngelScript::asIScriptModule* module, const char* name);
