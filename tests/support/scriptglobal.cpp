// Script tests: a script global's address.
#include "scriptglobal.h"

void* scriptGlobal(AngelScript::asIScriptModule* module, const char* name)
{
    int index = module != nullptr ? module->GetGlobalVarIndexByName(name) : -1;
    return index < 0 ? nullptr : module->GetAddressOfGlobalVar(index);
}
