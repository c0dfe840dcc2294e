// The script host's builds through a running host: a slow build is said,
// and the main script is found from the working folder.
#include "scripthost.h"
#include "scriptreport.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

typedef ScriptHostTest HostBuild;

// Script functions enough for a build that takes a while.
static std::string manyFunctions(int count)
{
    std::string functions;
    for (int i = 0; i < count; i++)
        functions += "int f" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + " + 1; }\n";
    return functions;
}

// The time a build's warning says, -1 when none is said.
static long saidBuildMs(const std::string& log, const std::string& mainFile)
{
    const std::regex said("\\[Warning\\] \x1b\\[0mBuilding " + escaped(mainFile) + " took (\\d+) ms\n");
    std::smatch match;
    return std::regex_search(log, match, said) ? std::stol(match[1]) : -1;
}

// The compiler cannot be cut short and the game waits for it: a build that
// takes longer than the frame limit is said with its time.
TEST_F(HostBuild, BuildLongerThanTheFrameLimitIsSaid)
{
    host->frameLimitMs = 20;
    const std::string functions = manyFunctions(5000);
    writeFile(mainFile, functions + script(120));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 120; }, 120)) << log;
    long tookMs = saidBuildMs(log, mainFile);
    ASSERT_GE(tookMs, 0) << log;
    EXPECT_GE(tookMs, 20);
    EXPECT_LE(tookMs, lastFrameCpuMs + 1);
    // The same build, well past a tenth of the limit but under it, is no
    // slow one.
    host->frameLimitMs = static_cast<uint32_t>(3 * tookMs);
    log.clear();
    writeFile(mainFile, functions + script(121));
    ASSERT_TRUE(framesUntil([&] { return global("version") == 121; }, 120)) << log;
    EXPECT_EQ(CountOf(log, "Building "), 0) << log;
    host->frameLimitMs = VORN_SCRIPT_FRAME_LIMIT_MS;
    log.clear();
    EXPECT_EQ(CountOf(saveRunsAgain(122), "Building "), 0);
}

// The game the README builds: its main script scripts/game.cpp, given by a
// path from the game's folder, where it runs; a file it includes is placed
// by its path from the main script's folder, the main script by its name.
// A game's folder too deep for the engine's add-on to read as the working
// folder runs the same.
TEST_F(HostBuild, AMainScriptGivenByARelativePathPlacesFilesFromItsFolder)
{
    struct Row
    {
        const char* what;
        std::string folder; // the game's, with a slash at its end
    };
    const Row rows[] = {
        {"a game's folder", dir},
        {"a game's folder of 1,154 characters", dir + folderChain(1155 - dir.size())},
    };
    ASSERT_EQ(rows[1].folder.size(), 1155u);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(shell("mkdir -p '" + row.folder + "scripts/lib'"), 0);
        writeFile(row.folder + "scripts/game.cpp",
                  "#include \"lib/map.cpp\"\n" +
                      withFrame("int frames = 0;\n",
                                "    if (++frames > 1) { int zero = 0; frames = 1 / zero; }\n"
                                "    else crash();"));
        writeFile(row.folder + "scripts/lib/map.cpp", "void crash() { int zero = 0; int q = 1 / zero; }\n");
        ASSERT_EQ(chdir(row.folder.c_str()), 0);
        startHost("scripts/game.cpp", "scripts");
        log.clear();
        frame();
        EXPECT_EQ(countOfAny(log, {exceptionAt("void crash()", 1, "lib/map.cpp")}), 1) << log;
        log.clear();
        frame();
        EXPECT_EQ(countOfAny(log, {exceptionAt("void angelscript_frame(float deltatime)", 5, "game.cpp")}), 1)
            << log;
    }
}

// A working folder that cannot be read (removed while the game ran from it)
// leaves no path to the main script: that is said, and no script runs.
TEST_F(HostBuild, AMainScriptFromAWorkingFolderThatIsGoneIsSaidAndRunsNot)
{
    const std::string gone = dir + "gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    vorn_DeinitAngelScript(host);
    host = nullptr;
    log = CaptureStdout([&] { host = vorn_InitAngelScript("scripts/game.cpp", nullptr, "reload"); });
    EXPECT_EQ(
        countOfAny(log,
                   {exactly(Error + "Cannot load the main script file scripts/game.cpp: the working folder "
                                    "cannot be read: No such file or directory\n")}),
        1)
        << log;
    EXPECT_EQ(CountOf(log, "Cannot open"), 0) << log;
    EXPECT_EQ(host->initFunction, nullptr);
    EXPECT_EQ(host->frameFunction, nullptr);
}
