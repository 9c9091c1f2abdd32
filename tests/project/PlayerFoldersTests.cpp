#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>

#include "app/WindowIcon.h"
#include "core/Log.h"
#include "platform/IconImage.h"
#include "project/PlayerFolders.h"
#include "support/ImageFile.h"
#include "support/TempDir.h"

using namespace Quorvane;
using QuorvaneTest::TempDir;

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

std::set<std::string> FileNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// The rule Game.SaveFolder names its folder with (SaveFolders.SafeName in the C#
// toolkit): its test table first, then the cases only bytes can show.
TEST(PlayerFolders, GameNamesAreMadeSafeAsTheSaveFolderIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"My Game", "My Game"},
        {"  Space: the \"Final\" <Frontier>?  ", "Space_ the _Final_ _Frontier__"},
        {"a/b\\c|d*e", "a_b_c_d_e"},
        {"Trailing dots...", "Trailing dots"},
        {"CON", "_CON"},
        {"lpt1.save", "_lpt1.save"},
        {"", "Game"},
        {"...", "Game"},
        {"tab\there", "tab_here"},
        {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE6\xB8\xB8\xE6\x88\x8F", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE6\xB8\xB8\xE6\x88\x8F"},
        // Trimmed as .NET trims: a no-break space and an ideographic space are white space.
        {"\xC2\xA0\xE3\x80\x80Quest\xE3\x80\x80", "Quest"},
        {"com9.tar.gz", "_com9.tar.gz"},
        {"CONSOLE", "CONSOLE"},
        {"_._", "Game"},
        {"del\x7F", "del_"},
        // 64 UTF-16 units: the cut comes first, then the dots and blanks it bared go.
        {std::string(62, 'a') + " .bbb", std::string(62, 'a')},
        {std::string(70, 'x'), std::string(64, 'x')},
        // A character outside the BMP counts two; one that would be cut in two stays out whole.
        {std::string(63, 'a') + "\xF0\x9F\x8E\xAE", std::string(63, 'a')},
        {std::string(62, 'a') + "\xF0\x9F\x8E\xAE", std::string(62, 'a') + "\xF0\x9F\x8E\xAE"},
        // Bytes that are not UTF-8 (the runtime reads project.json as bytes).
        {"bad\xFF\xC3name", "bad__name"},
        {"\xC0\xAF", "Game"},  // an overlong "/"
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(SafeFolderName(name), expected) << name;
}

TEST(PlayerFolders, TheGamesNameComesFromNameThenTitleThenTheFolder) {
    struct Case {
        const char* json;  // null: no project.json
        const char* expected;
    };
    const Case cases[] = {
        {R"({"name": "Star: Run", "title": "Ignored", "mainClass": "M"})", "Star_ Run"},
        {R"({"title": "The Title", "mainClass": "M"})", "The Title"},
        {R"({"mainClass": "M", "window": {"name": "nested"}, "name": "Top"})", "Top"},
        {R"({"mainClass": "M"})", "My Folder"},
        // Broken JSON still names the game as the runtime reads keys.
        {R"({"name": "Broken" "mainClass": )", "Broken"},
        {"not json at all", "My Folder"},
        {nullptr, "My Folder"},
    };
    for (const Case& c : cases) {
        TempDir root;
        const auto folder = root.Path() / "My Folder";
        std::filesystem::create_directories(folder);
        if (c.json != nullptr) root.Write("My Folder/project.json", c.json);
        EXPECT_EQ(GameFolderName(folder), c.expected) << (c.json ? c.json : "no file");
    }
}

TEST(PlayerFolders, TheLogFolderFollowsEachPlatformsRule) {
    using Env = std::map<std::string, std::string>;
    const auto reader = [](Env env) -> EnvironmentReader {
        return [env](const char* name) -> std::optional<std::filesystem::path> {
            const auto found = env.find(name);
            if (found == env.end()) return std::nullopt;
            return std::filesystem::path(found->second);
        };
    };
    struct Case {
        bool windows;
        Env env;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {true, {{"LOCALAPPDATA", "C:/Users/me/AppData/Local"}}, std::filesystem::path("C:/Users/me/AppData/Local") / "Game X" / "logs"},
        {true, {{"USERPROFILE", "C:/Users/me"}}, std::filesystem::path("C:/Users/me") / "AppData" / "Local" / "Game X" / "logs"},
        {true, {{"HOME", "/home/me"}}, std::nullopt},
        {false, {{"XDG_STATE_HOME", "/state/me"}, {"HOME", "/home/me"}}, std::filesystem::path("/state/me") / "Game X"},
        // XDG base folders must be absolute: a relative one is ignored.
        {false, {{"XDG_STATE_HOME", "relative/state"}, {"HOME", "/home/me"}},
         std::filesystem::path("/home/me") / ".local" / "state" / "Game X"},
        {false, {{"HOME", "/home/me"}}, std::filesystem::path("/home/me") / ".local" / "state" / "Game X"},
        {false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
#if defined(_WIN32)
        // "/state/me" is no absolute path on Windows, where the other rule applies anyway.
        if (!c.windows) continue;
#endif
        EXPECT_EQ(PlayerLogFolder(c.windows, reader(c.env), "Game X"), c.expected)
            << c.windows << " " << (c.env.empty() ? "" : c.env.begin()->second);
    }
}

TEST(PlayerFolders, RunLogsAreNamedByTheirStartAndOnlyTheyAreRecognised) {
    EXPECT_EQ(LogFileName(At(2026, 12, 3, 4, 5, 6)), "2026-12-03_04-05-06.log");
    EXPECT_EQ(LogFileName(At(2026, 12, 3, 4, 5, 6), 3), "2026-12-03_04-05-06_3.log");
    for (const char* name : {"2026-12-03_04-05-06.log", "2026-12-03_04-05-06_12.log"}) EXPECT_TRUE(IsRunLogName(name)) << name;
    for (const char* name : {"notes.log", "2026-12-03_04-05-06.txt", "2026-12-03_04-05-06_.log", "2026-12-03 04-05-06.log",
                             "2026-12-03_04-05-06_x.log", "x2026-12-03_04-05-06.log", ".log", ""}) {
        EXPECT_FALSE(IsRunLogName(name)) << name;
    }
}

// The folder holds the last five runs: the oldest go when a run starts; a second
// run in the same second gets a name of its own; nothing else is touched.
TEST(PlayerFolders, TheLogFolderKeepsTheLastFiveRuns) {
    TempDir root;
    const auto folder = root.Path() / "state" / "Game";
    for (int day = 1; day <= 7; ++day) root.Write("state/Game/" + LogFileName(At(2026, 1, day, 12, 0, 0)), "old run");
    root.Write("state/Game/notes.txt", "the player's own");
    root.Write("state/Game/crash.log", "not a run log");

    OpenedLog opened;
    std::string reason;
    ASSERT_TRUE(OpenRunLog(folder, At(2026, 2, 1, 9, 30, 0), kKeptLogRuns, opened, reason)) << reason;
    EXPECT_EQ(opened.path, folder / "2026-02-01_09-30-00.log");
    std::fputs("first\n", opened.file.get());
    opened.file.reset();
    EXPECT_EQ(FileNames(folder), (std::set<std::string>{"2026-01-04_12-00-00.log", "2026-01-05_12-00-00.log",
                                                        "2026-01-06_12-00-00.log", "2026-01-07_12-00-00.log",
                                                        "2026-02-01_09-30-00.log", "notes.txt", "crash.log"}));

    ASSERT_TRUE(OpenRunLog(folder, At(2026, 2, 1, 9, 30, 0), kKeptLogRuns, opened, reason)) << reason;
    EXPECT_EQ(opened.path, folder / "2026-02-01_09-30-00_2.log");
    opened.file.reset();
    EXPECT_EQ(QuorvaneTest::ReadFile(folder / "2026-02-01_09-30-00.log"), "first\n") << "an earlier run's log is never overwritten";
    EXPECT_FALSE(std::filesystem::exists(folder / "2026-01-04_12-00-00.log"));
    EXPECT_EQ(FileNames(folder).size(), kKeptLogRuns + 2);
}

TEST(PlayerFolders, AFolderThatCannotBeMadeIsAReasonNotAFailure) {
    TempDir root;
    // A file where a folder should be: no permission trick, so it holds for root too.
    root.Write("state", "a file");
    OpenedLog opened;
    std::string reason;
    EXPECT_FALSE(OpenRunLog(root.Path() / "state" / "Game", At(2026, 1, 1, 0, 0, 0), kKeptLogRuns, opened, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(opened.file);
}

// The log file gets every line the console gets, flushed, and stops at its limit
// with one line that says so.
TEST(PlayerFolders, TheLogFileReceivesEveryLineUpToItsLimit) {
    TempDir root;
    const auto path = root.Path() / "run.log";
    SetLogFile(OpenFile(path, "wb"), path.string(), 120);
    EXPECT_EQ(LogFilePath(), path.string());
    LogInfo("one");
    LogWarn("two");
    LogError("three");
    // Flushed as written: readable while the file is still open.
    EXPECT_EQ(QuorvaneTest::ReadFile(path), "[Info] one\n[Warn] two\n[Error] three\n");
    LogInfo(std::string(100, 'x'));
    LogInfo("after the limit");
    SetLogFile(nullptr, "", 0);
    EXPECT_EQ(LogFilePath(), "");
    EXPECT_EQ(QuorvaneTest::ReadFile(path), "[Info] one\n[Warn] two\n[Error] three\n[Warn] The log file reached its limit of 120 "
                                            "bytes; further lines go to the console only.\n");
}

TEST(PlayerFolders, ErrorsAreKeptOnlyWhileAskedFor) {
    LogError("before");
    std::vector<std::string> kept;
    {
        LoggedErrors errors;
        LogWarn("a warning is not kept");
        LogError("first");
        LogError(std::string(LoggedErrors::kMaxBytes + 10, 'e'));
        kept = errors.Take();
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "first");
    EXPECT_EQ(kept[1].substr(0, LoggedErrors::kMaxBytes), std::string(LoggedErrors::kMaxBytes, 'e'));
    EXPECT_NE(kept[1].find("more bytes cut"), std::string::npos);
}

// A big icon is averaged down, keeping its shape, and clear pixels do not darken
// the colour of the pixels they are averaged with.
TEST(WindowIcon, ABigIconIsAveragedDownToFit) {
    IconImage icon{4, 2, {0xFFFF0000, 0x00000000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0x00000000, 0xFF00FF00, 0xFF00FF00}};
    const IconImage fitted = FitIcon(icon, 2);
    ASSERT_EQ(fitted.width, 2);
    ASSERT_EQ(fitted.height, 1);
    EXPECT_EQ(fitted.pixels[0], 0x80FF0000u) << "half covered, still pure red";
    EXPECT_EQ(fitted.pixels[1], 0xFF00FF00u);
    const IconImage same = FitIcon(icon, 4);
    EXPECT_EQ(same.pixels, icon.pixels);
    EXPECT_EQ(FitIcon(icon, 0).width, 0);
}

TEST(WindowIcon, APngBecomesStraightAlphaPixelsAndABrokenFileAReason) {
    TempDir root;
    const auto png = root.Path() / "icon.png";
    // Opaque red, half-clear blue, clear.
    ASSERT_TRUE(QuorvaneTest::WriteRgbaPng(png, 3, 1, {255, 0, 0, 255, 0, 0, 255, 128, 9, 9, 9, 0}));
    std::string problem;
    const auto icon = LoadIconImage(png, problem);
    ASSERT_TRUE(icon) << problem;
    EXPECT_EQ(icon->width, 3);
    ASSERT_EQ(icon->pixels.size(), 3u);
    EXPECT_EQ(icon->pixels[0], 0xFFFF0000u);
    EXPECT_EQ(icon->pixels[1], 0x800000FFu);
    EXPECT_EQ(icon->pixels[2] >> 24, 0u);

    const auto big = root.Path() / "big.png";
    ASSERT_TRUE(QuorvaneTest::WriteRgbaPng(big, 1024, 512, std::vector<unsigned char>(1024 * 512 * 4, 200)));
    const auto fitted = LoadIconImage(big, problem);
    ASSERT_TRUE(fitted) << problem;
    EXPECT_EQ(fitted->width, kMaxIconSide);
    EXPECT_EQ(fitted->height, kMaxIconSide / 2);

    struct Case {
        const char* name;
        const char* content;  // null: no file
        const char* problem;
    };
    for (const Case& c : {Case{"missing.png", nullptr, "it does not exist"},
                          Case{"broken.png", "\x89PNG\r\n\x1a\n not really", "it is not an image the runtime can read"}}) {
        if (c.content != nullptr) root.Write(c.name, c.content);
        problem.clear();
        EXPECT_FALSE(LoadIconImage(root.Path() / c.name, problem)) << c.name;
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
}
