// vorn-folder: the folders the script host reads of the system, which
// source/pc/pc-folder.cpp implements for Linux: the working folder, and a
// folder's one true path.
#pragma once
#include <stddef.h>

// The process's working folder; false, with errno set, when it cannot be
// read (removed while the process ran from it).
bool Folder_Working(char* folder, size_t size);
// The folder's absolute path without links, dots or doubled slashes, into
// resolved of PATH_MAX bytes; false when it cannot be resolved.
bool Folder_Resolve(const char* folder, char* resolved);
