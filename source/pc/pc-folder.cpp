// pc-folder: the working folder and resolved paths, from getcwd and
// realpath.
#include "cross/vorn-folder.h"

#include <stdlib.h>
#include <unistd.h>

bool Folder_Working(char* folder, size_t size)
{
    return getcwd(folder, size) != nullptr;
}

bool Folder_Resolve(const char* folder, char* resolved)
{
    return realpath(folder, resolved) != nullptr;
}
