// vorn-dirwatch: the process-wide directory watcher, which
// source/pc/pc-dirwatch.cpp implements over inotify. One thread of its own
// follows every watched folder, with its subfolders (also ones made later)
// for a recursive watch, and reports changes of the files in them to the
// watch's callback.
#pragma once
#include <stdint.h>

struct dmon_watch_id
{
    uint32_t id; // 0: no watch
};

enum dmon_action_t
{
    DMON_ACTION_CREATE = 1,
    DMON_ACTION_DELETE = 2,
    // A file was written and closed again, a new one too once data went into
    // it; a new file closed empty (a touch) is only its creation.
    DMON_ACTION_MODIFY = 3,
    DMON_ACTION_MOVE = 4, // renamed inside the tree, or moved into it from outside (old path empty)
};

enum dmon_watch_flags_t
{
    DMON_WATCHFLAGS_RECURSIVE = 1,
};

// Runs on the watcher's thread with the watcher's lock held: it must not
// call back into the watcher. rootdir ends with '/'; filepath and oldfilepath
// are relative to it.
typedef void (*dmon_watch_cb)(dmon_watch_id watchId, dmon_action_t action, const char* rootdir,
                              const char* filepath, const char* oldfilepath, void* user);

// Starts the thread; a second call before dmon_deinit is a fatal assertion.
void dmon_init(void);
// Answers id 0 (and logs why) when the folder cannot be watched, also when
// a watch holds it already: as its own folder or as a subfolder of a
// recursive watch, under whatever name. A folder is held by one watch: a
// later watch of a folder above it leaves its changes to the watch that
// holds it.
dmon_watch_id dmon_watch(const char* rootdir, dmon_watch_cb callback, uint32_t flags, void* user);
// Stops the thread and drops every watch; no callback runs after it returns.
void dmon_deinit(void);
