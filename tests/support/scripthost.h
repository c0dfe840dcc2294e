// Script host tests: a host on a main script in a watched temporary folder,
// run frame by frame without a window, with what its frames print and how
// long they take. The folder has a dot in its name, as a home folder often
// has.
#pragma once
#include "tempfolder.h"
#include "vorn/vorn-angelscript.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <functional>
#include <string>

// makeFolder: the file's folder is made first.
void writeFile(const std::string& path, const std::string& text, bool makeFolder = false);

// The entry points of a script that counts its init and frame calls.
extern const char* const EntryPoints;
// Good code of that version: the entry points and a global version.
std::string script(int version);
// The entry points around the globals, the frame's or the init's body in
// the one and the others empty.
std::string withFrame(const std::string& globals, const std::string& frameBody);
std::string withInit(const std::string& globals, const std::string& initBody);
// A chain of folders (p0ddd.../p1ddd.../...) of up to 220 characters each,
// of the given length with the slash at its end.
std::string folderChain(size_t length);

class ScriptHostTest : public ::testing::Test
{
  protected:
    TempFolder watchedFolder{"vorn.reload-"};
    TempFolder markerFolder{"vorn.reload-marker-"};
    // Outside the watch: saves are copied from here.
    TempFolder stageFolder{"vorn.reload-stage-"};
    std::string dir, markerDir, stageDir, mainFile;
    vorn_AngelScript* host = nullptr;
    std::string log; // everything the frames printed

    char startFolder[PATH_MAX] = "";

    void SetUp() override;
    void TearDown() override;

    // The host watching the folder under the given spellings of its path.
    void startHost(const std::string& main, const std::string& watched);
    // The script global of that name, -1 when the module has none.
    int global(const char* name);

    double lastFrameCpuMs = 0; // the CPU and wall-clock time of the last frame()
    double lastFrameWallMs = 0;
    double rebuildCpuMs = 0; // of the frame in which saveRunsAgain saw its save run

    void frame();
    // Runs frames until done() holds; false after the given time, which is
    // only a bound on a machine that has stopped.
    bool framesUntil(const std::function<bool()>& done, int seconds = 5);
    // One inotify queue carries both folders in order: once the marker's
    // write is in, the watcher has handled every change made before it.
    void settle();
    // A shell command in the watched folder, as a person at a terminal saves.
    int shell(const std::string& command);
    // Saves good code of that version: it rebuilds, its init runs once and
    // its frames run on without a report. Answers what the rebuild printed.
    std::string saveRunsAgain(int version);
    // A native function that uses the given milliseconds of CPU time, for
    // the scripts built from now on.
    void registerBurnCpuMs();
    bool reloadPending();
};
