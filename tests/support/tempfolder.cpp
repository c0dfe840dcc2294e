// Temporary folders that go with everything in them.
#include "tempfolder.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

TempFolder::TempFolder(const char* prefix) : maker_(getpid())
{
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr)
        path = pattern;
}

// Called for the folder's contents before the folder itself.
static int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

TempFolder::~TempFolder()
{
    if (!path.empty() && getpid() == maker_)
        nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
