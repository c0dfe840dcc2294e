// Where the FBX tests find their files.
#include "fbxtestfiles.h"
#include "tempfolder.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

std::vector<std::string> FbxTest_ModelFiles(void)
{
    std::vector<std::string> files;
    // With the error_code form, a missing package folder gives an empty list instead of an
    // exception at construction.
    std::error_code error;
    for (auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/assimp/models/FBX", error))
    {
        std::string extension = entry.path().extension().string();
        // The extension is lowercased so ".FBX" files are found too.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && extension == ".fbx")
            files.push_back(entry.path().string());
    }
    // Sorted because directory iteration order is unspecified, so the tests run over the files in
    // the same order each time.
    std::sort(files.begin(), files.end());
    return files;
}

bool FbxTest_IsCorruptModel(const std::string& path)
{
    // Compares the last 19 characters, the length of "transparentTest.fbx"; the size check keeps
    // compare from being given a start position that wraps below zero.
    return path.size() >= 19 && path.compare(path.size() - 19, 19, "transparentTest.fbx") == 0;
}

std::string FbxTest_Fixture(const char* name)
{
    return std::string(VORN_TEST_DATA) + "/fbx/" + name;
}

static bool writeLargeFixtures(const std::string& folder)
{
    if (folder.empty())
        return false;
    // The tool runs through the shell from the build folder; a nonzero exit status, or a shell
    // that could not run, counts as failure.
    std::string command = std::string(VORN_BINARY_DIR) + "/tools/fbxfixtures " + folder + " --large";
    return system(command.c_str()) == 0;
}

std::string FbxTest_LargeFixture(const char* name)
{
    // Made and written on the first call; it goes as the program ends.
    static TempFolder folder("vorn-fbx-");
    // A function-local static is initialised once even with threads, so the tool runs at most once
    // per process; after a failure every call returns "" rather than retrying.
    static bool written = writeLargeFixtures(folder.path);
    return written ? folder.path + "/" + name : "";
}
