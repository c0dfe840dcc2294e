// pc-dirwatch: the directory watcher over inotify. Its thread turns the
// kernel's events into the watcher's actions: a write counts once, at the
// close that ends it, a new file's first one too, and a rename's two halves
// become one move. Folders are watched, never files, because an editor that
// replaces a file would drop a watch on it.
#include "cross/vorn-dirwatch.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include <stdlib.h>
#include <vector>

// IN_MODIFY only tells a new file that gets data from one left empty.
static const uint32_t DirMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A rename's second half follows its first at once; one that has not come
// by then went out of the tree.
static const int32_t MoveWaitMs = 20;
static const size_t MaxFreshFiles = 256;

struct WatchRoot
{
    std::string dir; // ends with '/'
    dmon_watch_cb callback;
    void* user;
    bool recursive;
};

struct WatchedDir
{
    int wd;
    uint32_t root;    // index into roots_
    std::string path; // relative to the root, "" or ending with '/'
};

// The first half of a rename, waiting for its second.
struct PendingMove
{
    bool active;
    uint32_t cookie;
    int wd;
    bool isDir;
    std::string name;
};

static bool running_ = false;
static int inotifyFd_ = -1;
static int wakeFd_ = -1;
static std::thread thread_;
static std::recursive_mutex lock_;
static std::vector<WatchRoot> roots_;
static std::vector<WatchedDir> dirs_;
// Files created and not written since: closing one unwritten (a touch) is
// part of its creation, not a modification. Writing data takes a file off.
static std::vector<std::string> freshFiles_;
static PendingMove pendingMove_;

static WatchedDir* findDir(int wd)
{
    for (WatchedDir& dir : dirs_)
        if (dir.wd == wd)
            return &dir;
    return nullptr;
}

// A new watch's folder that an earlier watch holds already, under any name
// (inotify knows a folder by its inode): the earlier watch keeps it. Caller
// holds lock_.
static void logTaken(const std::string& full, const WatchedDir& taken)
{
    const char* holder = roots_[taken.root].dir.c_str();
    if (taken.path.empty())
        Log_ErrorF("Directory watcher cannot watch %s: it is already watched as %s\n", full.c_str(), holder);
    else
        Log_ErrorF("Directory watcher cannot watch %s: it lies inside %s, which is watched with its "
                   "subfolders\n",
                   full.c_str(), holder);
}

// Caller holds lock_.
static void addDirTree(uint32_t root, const std::string& path)
{
    std::string full = roots_[root].dir + path;
    int wd = inotify_add_watch(inotifyFd_, full.c_str(), DirMask);
    if (wd < 0)
    {
        Log_ErrorF("Directory watcher cannot watch %s: %s\n", full.c_str(), strerror(errno));
        return;
    }
    WatchedDir* taken = findDir(wd);
    if (taken != nullptr && path.empty())
    {
        logTaken(full, *taken);
        return;
    }
    if (taken == nullptr)
        dirs_.push_back(WatchedDir{wd, root, path});
    if (!roots_[root].recursive)
        return;
    DIR* listing = opendir(full.c_str());
    if (listing == nullptr)
        return;
    while (struct dirent* entry = readdir(listing))
    {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info;
        std::string child = path + entry->d_name;
        if (lstat((roots_[root].dir + child).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            addDirTree(root, child + "/");
    }
    closedir(listing);
}

// Drops the folder at prefix and every folder below it. Caller holds lock_.
static void removeDirTree(uint32_t root, const std::string& prefix)
{
    for (size_t i = 0; i < dirs_.size();)
    {
        if (dirs_[i].root == root && dirs_[i].path.compare(0, prefix.size(), prefix) == 0)
        {
            inotify_rm_watch(inotifyFd_, dirs_[i].wd);
            dirs_.erase(dirs_.begin() + static_cast<long>(i));
        }
        else
            i++;
    }
}

static void renameDirTree(uint32_t root, const std::string& from, const std::string& to)
{
    for (WatchedDir& dir : dirs_)
        if (dir.root == root && dir.path.compare(0, from.size(), from) == 0)
            dir.path = to + dir.path.substr(from.size());
}

static bool takeFresh(const std::string& key)
{
    for (size_t i = 0; i < freshFiles_.size(); i++)
    {
        if (freshFiles_[i] == key)
        {
            freshFiles_.erase(freshFiles_.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

static void report(const WatchedDir& dir, dmon_action_t action, const std::string& file,
                   const std::string& old)
{
    const WatchRoot& root = roots_[dir.root];
    dmon_watch_id id = {dir.root + 1};
    root.callback(id, action, root.dir.c_str(), file.c_str(), old.c_str(), root.user);
}

// A rename whose second half never came: the entry left the tree.
static void flushPendingMove(void)
{
    if (!pendingMove_.active)
        return;
    pendingMove_.active = false;
    WatchedDir* dir = findDir(pendingMove_.wd);
    if (dir == nullptr)
        return;
    std::string path = dir->path + pendingMove_.name;
    takeFresh(path);
    WatchedDir from = *dir;
    if (pendingMove_.isDir)
        removeDirTree(from.root, path + "/");
    report(from, DMON_ACTION_DELETE, path, "");
}

static void movedTo(WatchedDir& dir, const struct inotify_event* event, const std::string& path)
{
    bool isDir = (event->mask & IN_ISDIR) != 0;
    WatchedDir* fromDir = pendingMove_.active ? findDir(pendingMove_.wd) : nullptr;
    pendingMove_.active = false;
    WatchedDir target = dir;
    if (fromDir == nullptr)
    {
        if (isDir && roots_[target.root].recursive)
            addDirTree(target.root, path + "/");
        report(target, DMON_ACTION_MOVE, path, "");
        return;
    }
    std::string oldPath = fromDir->path + pendingMove_.name;
    if (takeFresh(oldPath))
        freshFiles_.push_back(path);
    if (isDir)
        renameDirTree(target.root, oldPath + "/", path + "/");
    report(target, DMON_ACTION_MOVE, path, oldPath);
}

static void handleEvent(const struct inotify_event* event)
{
    if (event->mask & IN_Q_OVERFLOW)
    {
        Log_Error("Directory watcher: the kernel dropped events, some changes were missed\n");
        return;
    }
    bool secondHalf = (event->mask & IN_MOVED_TO) && event->cookie == pendingMove_.cookie;
    if (pendingMove_.active && !secondHalf)
        flushPendingMove();
    if (event->mask & IN_IGNORED)
    {
        WatchedDir* gone = findDir(event->wd);
        if (gone != nullptr)
            dirs_.erase(dirs_.begin() + (gone - dirs_.data()));
        return;
    }
    WatchedDir* dir = findDir(event->wd);
    if (dir == nullptr || event->len == 0)
        return;
    std::string path = dir->path + event->name;
    bool isDir = (event->mask & IN_ISDIR) != 0;
    if (event->mask & IN_CREATE)
    {
        if (isDir && roots_[dir->root].recursive)
            addDirTree(dir->root, path + "/");
        else if (!isDir)
        {
            if (freshFiles_.size() >= MaxFreshFiles)
                freshFiles_.erase(freshFiles_.begin());
            freshFiles_.push_back(path);
        }
        report(*findDir(event->wd), DMON_ACTION_CREATE, path, "");
    }
    else if (event->mask & IN_DELETE)
    {
        takeFresh(path);
        report(*dir, DMON_ACTION_DELETE, path, "");
    }
    else if (event->mask & IN_MODIFY)
        takeFresh(path);
    else if (event->mask & IN_CLOSE_WRITE)
    {
        if (!takeFresh(path))
            report(*dir, DMON_ACTION_MODIFY, path, "");
    }
    else if (event->mask & IN_MOVED_FROM)
        pendingMove_ = PendingMove{true, event->cookie, event->wd, isDir, event->name};
    else if (event->mask & IN_MOVED_TO)
        movedTo(*dir, event, path);
}

static void readEvents(void)
{
    alignas(struct inotify_event) char buffer[16384];
    ssize_t length = read(inotifyFd_, buffer, sizeof(buffer));
    if (length <= 0)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (ssize_t offset = 0; offset < length;)
    {
        const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
        handleEvent(event);
        offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
}

static void watchThread(void)
{
    for (;;)
    {
        struct pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int timeout = -1;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            if (pendingMove_.active)
                timeout = MoveWaitMs;
        }
        int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
        {
            Log_ErrorF("Directory watcher stopped: %s\n", strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN)
            return;
        if (ready == 0)
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            flushPendingMove();
        }
        if (fds[0].revents & POLLIN)
            readEvents();
    }
}

void dmon_init(void)
{
    if (running_)
        AssertFunctionPrint("source/pc/pc-dirwatch.cpp", __LINE__,
                            "Directory watcher is already initialized");
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Everything the thread reads is set before it starts.
    pendingMove_ = PendingMove{};
    running_ = true;
    if (inotifyFd_ < 0 || wakeFd_ < 0)
        Log_ErrorF("Directory watcher cannot start: %s\n", strerror(errno));
    else
        thread_ = std::thread(watchThread);
    // Programs usually end through exit() with the watcher still running:
    // stop the thread before the static state it reads is destroyed (a
    // joinable std::thread destroyed at exit terminates the process).
    static bool stopAtExit = false;
    if (!stopAtExit)
        stopAtExit = atexit(dmon_deinit) == 0;
}

dmon_watch_id dmon_watch(const char* rootdir, dmon_watch_cb callback, uint32_t flags, void* user)
{
    dmon_watch_id none = {0};
    if (!running_ || !thread_.joinable() || rootdir == nullptr || callback == nullptr)
    {
        Log_ErrorF("Directory watcher cannot watch %s: not started\n", rootdir ? rootdir : "(null)");
        return none;
    }
    struct stat info;
    int error = stat(rootdir, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (error != 0)
    {
        Log_ErrorF("Directory watcher cannot watch %s: %s\n", rootdir, strerror(error));
        return none;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string dir = rootdir;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    roots_.push_back(WatchRoot{dir, callback, user, (flags & DMON_WATCHFLAGS_RECURSIVE) != 0});
    uint32_t root = static_cast<uint32_t>(roots_.size() - 1);
    size_t before = dirs_.size();
    addDirTree(root, "");
    if (dirs_.size() == before)
    {
        roots_.pop_back();
        return none;
    }
    dmon_watch_id id = {root + 1};
    return id;
}

void dmon_deinit(void)
{
    if (!running_)
        return;
    if (thread_.joinable())
    {
        uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof(one)) != sizeof(one))
            Log_ErrorF("Directory watcher cannot wake its thread: %s\n", strerror(errno));
        thread_.join();
    }
    if (inotifyFd_ >= 0)
        close(inotifyFd_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
    inotifyFd_ = wakeFd_ = -1;
    std::vector<WatchRoot>().swap(roots_);
    std::vector<WatchedDir>().swap(dirs_);
    std::vector<std::string>().swap(freshFiles_);
    pendingMove_ = PendingMove{};
    running_ = false;
}
