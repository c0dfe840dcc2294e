// The directory watcher: which file-system changes become which actions,
// subfolders made after the watch, folders that a watch holds already, and a
// clean start and stop.
#include "cross/vorn-dirwatch.h"
#include "tempfolder.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct Seen
{
    dmon_action_t action;
    std::string root, file, old;
};

static std::mutex seenLock_;
static std::condition_variable seenSignal_;
static std::vector<Seen> seen_;

static void record(dmon_watch_id, dmon_action_t action, const char* rootdir, const char* filepath,
                   const char* oldfilepath, void*)
{
    std::lock_guard<std::mutex> guard(seenLock_);
    seen_.push_back(Seen{action, rootdir, filepath, oldfilepath ? oldfilepath : ""});
    seenSignal_.notify_all();
}

static void writeFile(const std::string& path, const std::string& text, int pieces = 1)
{
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    // Several flushed writes give several kernel modify events for one save.
    for (int i = 0; i < pieces; i++)
    {
        fputs(text.c_str(), file);
        fflush(file);
    }
    fclose(file);
}

class DirWatch : public ::testing::Test
{
  protected:
    TempFolder folder{"vorn-dirwatch-"};
    std::string dir;

    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        dir = folder.path + "/";
        // Present before the watch, so writing it is a modification.
        writeFile(dir + "marker.txt", "0");
        writeFile(dir + "a.cpp", "old");
        // A subfolder there before the watch, as a game's script folders are.
        ASSERT_EQ(mkdir((dir + "lib").c_str(), 0700), 0);
        {
            std::lock_guard<std::mutex> guard(seenLock_);
            seen_.clear();
        }
        dmon_init();
        ASSERT_NE(dmon_watch(dir.c_str(), record, DMON_WATCHFLAGS_RECURSIVE, nullptr).id, 0u);
    }

    void TearDown() override
    {
        dmon_deinit();
    }

    // The kernel reports one folder's changes in order, so once the marker's
    // write has arrived, everything done before it has been reported too.
    std::vector<Seen> settle()
    {
        writeFile(dir + "marker.txt", "1");
        std::unique_lock<std::mutex> guard(seenLock_);
        bool arrived = seenSignal_.wait_for(guard, std::chrono::seconds(5),
                                            [] {
                                                return !seen_.empty() && seen_.back().file == "marker.txt" &&
                                                       seen_.back().action == DMON_ACTION_MODIFY;
                                            });
        EXPECT_TRUE(arrived) << "the watcher reported nothing within 5 seconds";
        std::vector<Seen> events(seen_.begin(), seen_.end() - (arrived ? 1 : 0));
        seen_.clear();
        return events;
    }
};

static std::string describe(const std::vector<Seen>& events)
{
    std::string text;
    for (const Seen& e : events)
        text += std::to_string(e.action) + " " + e.file + " <- " + e.old + "\n";
    return text;
}

TEST_F(DirWatch, OneSaveInPlaceIsOneModification)
{
    writeFile(dir + "a.cpp", "new text\n", 5);
    std::vector<Seen> events = settle();
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].action, DMON_ACTION_MODIFY);
    EXPECT_EQ(events[0].root, dir);
    EXPECT_EQ(events[0].file, "a.cpp");
}

// However a file is made anew, the data written into it ends with one
// modification; a file left empty is only created.
TEST_F(DirWatch, WritingDataIntoANewFileIsAModificationAndTouchingItIsNot)
{
    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<dmon_action_t, std::string>> expected;
    };
    const Step steps[] = {
        {"new file written",
         [&] { writeFile(dir + "b.cpp", "first"); },
         {{DMON_ACTION_CREATE, "b.cpp"}, {DMON_ACTION_MODIFY, "b.cpp"}}},
        {"new file touched", [&] { writeFile(dir + "e.cpp", ""); }, {{DMON_ACTION_CREATE, "e.cpp"}}},
        {"touched file written",
         [&] { writeFile(dir + "e.cpp", "now with text"); },
         {{DMON_ACTION_MODIFY, "e.cpp"}}},
        {"deleted and written anew",
         [&]
         {
             ASSERT_EQ(unlink((dir + "a.cpp").c_str()), 0);
             writeFile(dir + "a.cpp", "anew", 3);
         },
         {{DMON_ACTION_DELETE, "a.cpp"}, {DMON_ACTION_CREATE, "a.cpp"}, {DMON_ACTION_MODIFY, "a.cpp"}}},
        {"renamed to a backup and written anew",
         [&]
         {
             ASSERT_EQ(rename((dir + "a.cpp").c_str(), (dir + "a.cpp~").c_str()), 0);
             writeFile(dir + "a.cpp", "after the backup");
             ASSERT_EQ(unlink((dir + "a.cpp~").c_str()), 0);
         },
         {{DMON_ACTION_MOVE, "a.cpp~"},
          {DMON_ACTION_CREATE, "a.cpp"},
          {DMON_ACTION_MODIFY, "a.cpp"},
          {DMON_ACTION_DELETE, "a.cpp~"}}},
        {"deleted", [&] { ASSERT_EQ(unlink((dir + "b.cpp").c_str()), 0); }, {{DMON_ACTION_DELETE, "b.cpp"}}},
    };
    for (const Step& step : steps)
    {
        step.change();
        std::vector<Seen> events = settle();
        std::vector<std::pair<dmon_action_t, std::string>> actual;
        for (const Seen& e : events)
            actual.emplace_back(e.action, e.file);
        EXPECT_EQ(actual, step.expected) << step.what << "\n" << describe(events);
    }
}

TEST_F(DirWatch, RenamesBecomeMovesOrDeletions)
{
    std::string outside = dir.substr(0, dir.size() - 1) + "-outside";
    writeFile(dir + "a.cpp.tmp", "saved through a temporary");
    settle();

    struct Step
    {
        std::string from, to;
        dmon_action_t action;
        const char* file;
        const char* old;
    };
    const Step steps[] = {
        // An editor's save: the temporary is renamed over the script.
        {dir + "a.cpp.tmp", dir + "a.cpp", DMON_ACTION_MOVE, "a.cpp", "a.cpp.tmp"},
        // Out of the tree: gone as far as the watch can tell.
        {dir + "a.cpp", outside, DMON_ACTION_DELETE, "a.cpp", ""},
        // Into the tree from outside: no old path.
        {outside, dir + "c.cpp", DMON_ACTION_MOVE, "c.cpp", ""},
    };
    for (const Step& step : steps)
    {
        ASSERT_EQ(rename(step.from.c_str(), step.to.c_str()), 0) << step.from;
        std::vector<Seen> events = settle();
        ASSERT_EQ(events.size(), 1u) << step.to << "\n" << describe(events);
        EXPECT_EQ(events[0].action, step.action) << step.to;
        EXPECT_EQ(events[0].file, step.file);
        EXPECT_EQ(events[0].old, step.old);
    }
}

TEST_F(DirWatch, FoldersMadeAfterTheWatchAreWatchedToo)
{
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "sub/deeper").c_str(), 0700), 0);
    writeFile(dir + "sub/deeper/x.cpp", "made");
    settle();

    writeFile(dir + "sub/deeper/x.cpp", "changed");
    std::vector<Seen> events = settle();
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].action, DMON_ACTION_MODIFY);
    EXPECT_EQ(events[0].file, "sub/deeper/x.cpp");

    // A renamed folder keeps its watch under its new name.
    ASSERT_EQ(rename((dir + "sub").c_str(), (dir + "renamed").c_str()), 0);
    events = settle();
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].action, DMON_ACTION_MOVE);
    EXPECT_EQ(events[0].file, "renamed");
    EXPECT_EQ(events[0].old, "sub");
    writeFile(dir + "renamed/deeper/x.cpp", "again");
    events = settle();
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].file, "renamed/deeper/x.cpp");
}

// inotify knows a folder by its inode, so a second watch of one, under any
// name, would share the first one's descriptor: it is refused with the
// holder named, and the first watch goes on as before.
TEST_F(DirWatch, AFolderAWatchHoldsIsRefusedWithTheHolderNamedAndStaysWithIt)
{
    ASSERT_EQ(mkdir((dir + "lib/later").c_str(), 0700), 0);
    settle(); // the watch has taken the new folder in
    std::string link = dir.substr(0, dir.size() - 1) + "-link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    const std::string already = ": it is already watched as " + dir + "\n";
    const std::string inside = ": it lies inside " + dir + ", which is watched with its subfolders\n";
    struct Case
    {
        std::string folder;
        uint32_t flags;
        std::string line;
    };
    const Case cases[] = {
        {dir, DMON_WATCHFLAGS_RECURSIVE, dir + already},
        {dir.substr(0, dir.size() - 1), 0, dir + already},
        {link, DMON_WATCHFLAGS_RECURSIVE, link + "/" + already},
        {dir + "lib", DMON_WATCHFLAGS_RECURSIVE, dir + "lib/" + inside},
        {dir + "lib/later/", 0, dir + "lib/later/" + inside},
    };
    for (const Case& c : cases)
    {
        dmon_watch_id id = {1};
        std::string log = CaptureStdout([&] { id = dmon_watch(c.folder.c_str(), record, c.flags, nullptr); });
        EXPECT_EQ(id.id, 0u) << c.folder;
        EXPECT_TRUE(Contains(log, "Directory watcher cannot watch " + c.line)) << log;
        EXPECT_EQ(CountOf(log, "[Error] "), 1) << log;
    }
    unlink(link.c_str());

    writeFile(dir + "a.cpp", "still watched");
    writeFile(dir + "lib/later/b.cpp", "here too");
    std::vector<Seen> events = settle();
    std::vector<std::pair<dmon_action_t, std::string>> actual;
    for (const Seen& e : events)
    {
        actual.emplace_back(e.action, e.file);
        EXPECT_EQ(e.root, dir) << e.file;
    }
    const std::vector<std::pair<dmon_action_t, std::string>> expected = {
        {DMON_ACTION_MODIFY, "a.cpp"},
        {DMON_ACTION_CREATE, "lib/later/b.cpp"},
        {DMON_ACTION_MODIFY, "lib/later/b.cpp"}};
    EXPECT_EQ(actual, expected) << describe(events);
}

// A watch above a held folder is a watch of its own, but the held folder's
// changes are still told once, to its holder.
TEST_F(DirWatch, AWatchAboveAHeldFolderLeavesItsChangesToTheHolder)
{
    TempFolder topFolder("vorn-dirwatch-top-");
    ASSERT_FALSE(topFolder.path.empty());
    std::string top = topFolder.path + "/";
    ASSERT_EQ(mkdir((top + "held").c_str(), 0700), 0);
    ASSERT_NE(dmon_watch((top + "held").c_str(), record, DMON_WATCHFLAGS_RECURSIVE, nullptr).id, 0u);
    dmon_watch_id above = {0};
    std::string log =
        CaptureStdout([&] { above = dmon_watch(top.c_str(), record, DMON_WATCHFLAGS_RECURSIVE, nullptr); });
    EXPECT_NE(above.id, 0u);
    EXPECT_EQ(log, "");

    writeFile(top + "held/x.cpp", "held");
    writeFile(top + "y.cpp", "above");
    std::vector<Seen> events = settle();
    std::vector<std::pair<std::string, std::string>> actual;
    for (const Seen& e : events)
        actual.emplace_back(e.root, e.file);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {top + "held/", "x.cpp"}, {top + "held/", "x.cpp"}, {top, "y.cpp"}, {top, "y.cpp"}};
    EXPECT_EQ(actual, expected) << describe(events);
}

// The log gives the system's reason, which tells a missing folder from a
// file where the folder should be.
TEST(DirWatchLifetime, UnwatchableFolderIsLoggedWithItsReasonAndAnswersNoWatch)
{
    char file[] = "/tmp/vorn-dirwatch-file-XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case
    {
        std::string folder;
        const char* reason;
    };
    const Case cases[] = {
        {"/tmp/vorn-no-such-folder", "No such file or directory"},
        {file, "Not a directory"},
    };
    dmon_init();
    for (const Case& c : cases)
    {
        dmon_watch_id id = {1};
        std::string log = CaptureStdout(
            [&] { id = dmon_watch(c.folder.c_str(), record, DMON_WATCHFLAGS_RECURSIVE, nullptr); });
        EXPECT_EQ(id.id, 0u) << c.folder;
        EXPECT_TRUE(Contains(log, "Directory watcher cannot watch " + c.folder + ": " + c.reason + "\n"))
            << log;
    }
    dmon_deinit();
    unlink(file);
}

TEST(DirWatchLifetime, StartsAndStopsRepeatedlyAndNothingArrivesAfterTheStop)
{
    TempFolder folder("vorn-dirwatch-");
    ASSERT_FALSE(folder.path.empty());
    std::string file = folder.path + "/f.txt";
    writeFile(file, "0");
    for (int round = 0; round < 3; round++)
    {
        dmon_init();
        ASSERT_NE(dmon_watch(folder.path.c_str(), record, DMON_WATCHFLAGS_RECURSIVE, nullptr).id, 0u);
        dmon_deinit();
    }
    {
        std::lock_guard<std::mutex> guard(seenLock_);
        seen_.clear();
    }
    writeFile(file, "1");
    usleep(100 * 1000);
    {
        std::lock_guard<std::mutex> guard(seenLock_);
        EXPECT_TRUE(seen_.empty()) << describe(seen_);
    }
    dmon_deinit(); // a stop without a start does nothing
}

TEST(DirWatchLifetime, SecondStartIsFatal)
{
    ChildResult child = RunInChild(
        []
        {
            dmon_init();
            dmon_init();
        },
        "\n");
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_NE(child.out.find("Assert failed! source/pc/pc-dirwatch.cpp:"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("Directory watcher is already initialized"), std::string::npos) << child.out;
}
