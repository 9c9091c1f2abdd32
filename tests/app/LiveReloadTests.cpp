/*
 * Exercises live reload through its parts: FileWatch, fed by a fake file system of size and time
 * stamps and a clock the test moves, and the Renderer and FontCache reloads run against real files
 * in a temporary directory. PollAt is the only path into FileWatch::Poll for most tests. It moves
 * the fake clock first, so each call is one look at a later moment, and it flattens changes to
 * keys and warnings to "key: problem" strings. The other tests cover ImageFileIncomplete,
 * CompareProjects and background texture preloading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/FileWatch.h"
#include "app/LiveReload.h"
#include "platform/Window.h"
#include "render/Renderer.h"
#include "render/codecs/ImageCodecs.h"
#include "render/text/FontCache.h"
#include "render/software/SoftwareCanvas.h"
#include "support/ImageFile.h"
#include "support/TempDir.h"

using namespace Quorvane;
using namespace std::chrono_literals;
using QuorvaneTest::ReadFile;
using QuorvaneTest::TempDir;

namespace {

// A file system of stamps the test sets, and a clock it moves.
struct FakeFiles {
    // Keyed by path string; the watch's lookup uses path.string(), so a file is found only under
    // the exact text it was watched with.
    std::map<std::string, FileStamp> files;
    // Moved only by PollAt or by a test directly; FileWatch is handed this time on each call and
    // reads no other clock here.
    FileWatch::Clock::time_point now{};
    std::filesystem::file_time_type written{};
    // Every write is later than the one before, as a file system's clock says.
    void Write(const std::string& name, std::uintmax_t size) {
        // The time moves before the stamp is stored, so a rewrite of the same size still carries a
        // new stamp: writes of 64 bytes made at 1 ms and 2 ms differ.
        written += 1ms;
        files[name] = FileStamp{size, written};
    }
    FileWatch Watch() {
        // The lambda captures this, so the FakeFiles must outlive the returned FileWatch; each
        // test declares fs before the watch. An absent key yields nullopt, which the watch sees as
        // a missing file.
        return FileWatch([this](const std::filesystem::path& path) -> std::optional<FileStamp> {
            const auto found = files.find(path.string());
            if (found == files.end()) return std::nullopt;
            return found->second;
        });
    }
};

struct Polled {
    std::vector<std::string> changed;
    std::vector<std::string> warned;
};

// The clock is advanced before the poll, so a 20 ms step means the watch looks 20 ms after its
// previous look.
Polled PollAt(FileWatch& watch, FakeFiles& fs, FileWatch::Clock::duration advance) {
    fs.now += advance;
    std::vector<FileWatch::Change> changes;
    std::vector<FileWatch::Warning> warnings;
    watch.Poll(fs.now, changes, warnings);
    Polled polled;
    for (const auto& change : changes) polled.changed.push_back(change.key);
    for (const auto& warning : warnings) polled.warned.push_back(warning.key + ": " + warning.problem);
    return polled;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(FileWatch, TakesAFileOnlyOnceItsStampHasSettled) {
    FakeFiles fs;
    fs.Write("a.png", 100);
    FileWatch watch = fs.Watch();
    // Arguments are the key reported back, the path looked up, the kinds bits returned in
    // Change::kinds, and the time; the stamp found now is the baseline.
    watch.Watch("a.png", "a.png", 1, fs.now);
    EXPECT_EQ(PollAt(watch, fs, 20ms).changed, Strings{});  // as it was when watched

    // A writer at work: the size grows at every look, so nothing is taken.
    for (int i = 1; i <= 5; ++i) {
        fs.Write("a.png", 100 + i * 10);
        EXPECT_EQ(PollAt(watch, fs, 20ms).changed, Strings{}) << i;
    }
    // Unchanged, but not yet for the settle time.
    EXPECT_EQ(PollAt(watch, fs, 20ms).changed, Strings{});
    // Trace: the fifth write is seen at one look, unchanged at the next 20 ms later, and taken at
    // the look 40 ms after it was first seen.
    EXPECT_EQ(PollAt(watch, fs, 20ms).changed, Strings{"a.png"});
    // Offered once per change.
    EXPECT_EQ(PollAt(watch, fs, 20ms).changed, Strings{});
    // Even 2 s later nothing comes back, since the stamp has not moved since it was offered.
    EXPECT_EQ(PollAt(watch, fs, 2s).changed, Strings{});
}

TEST(FileWatch, LooksNoMoreOftenThanItsInterval) {
    FakeFiles fs;
    fs.Write("a.png", 1);
    FileWatch watch = fs.Watch();
    watch.Watch("a.png", "a.png", 1, fs.now);
    PollAt(watch, fs, 20ms);
    fs.Write("a.png", 2);
    PollAt(watch, fs, 20ms);  // seen changed
    // Polls closer together than the interval do not look: the settle time passes
    // in looks, never in calls.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(PollAt(watch, fs, 1ms).changed, Strings{}) << i;
    // Ten 1 ms polls plus this 30 ms one put 40 ms between the look that saw the change and this
    // one, the gap that settled the file in the test above.
    EXPECT_EQ(PollAt(watch, fs, 30ms).changed, Strings{"a.png"});
}

TEST(FileWatch, ABrokenFileIsWarnedAboutOnceAndNotRetriedUntilItChanges) {
    FakeFiles fs;
    fs.Write("s.wav", 10);
    FileWatch watch = fs.Watch();
    watch.Watch("s.wav", "s.wav", 2, fs.now);
    // Smaller than the first size, yet still a new stamp, so it counts as a change.
    fs.Write("s.wav", 5);  // half written, then the writer pauses
    PollAt(watch, fs, 20ms);
    ASSERT_EQ(PollAt(watch, fs, 40ms).changed, Strings{"s.wav"});
    // Rejecting ties the problem to the current stamp, so the same bytes are neither offered again
    // nor warned about at once.
    watch.Reject("s.wav", "cut short", fs.now);
    // No warning while the writer may still be at work, and no second decode.
    EXPECT_EQ(PollAt(watch, fs, 100ms).warned, Strings{});
    // The rest arrives: offered again, and the half file is never warned about.
    fs.Write("s.wav", 20);
    PollAt(watch, fs, 20ms);
    ASSERT_EQ(PollAt(watch, fs, 40ms).changed, Strings{"s.wav"});
    watch.Reject("s.wav", "not a WAV", fs.now);
    // 100 ms after the reject is still too soon for a warning.
    Polled quiet = PollAt(watch, fs, 100ms);
    EXPECT_EQ(quiet.changed, Strings{});
    EXPECT_EQ(quiet.warned, Strings{});
    // Left broken: one warning, then silence for as long as it stays so.
    EXPECT_EQ(PollAt(watch, fs, FileWatch::kWarnDelay).warned, Strings{"s.wav: not a WAV"});
    // Twenty looks 500 ms apart, 10 s in all, with neither a repeat warning nor a new offer.
    for (int i = 0; i < 20; ++i) {
        const Polled later = PollAt(watch, fs, 500ms);
        EXPECT_EQ(later.warned, Strings{}) << i;
        EXPECT_EQ(later.changed, Strings{}) << i;
    }
    // Mended: taken again.
    fs.Write("s.wav", 30);
    PollAt(watch, fs, 20ms);
    EXPECT_EQ(PollAt(watch, fs, 40ms).changed, Strings{"s.wav"});
}

TEST(FileWatch, AMissingFileIsTakenWhenItArrivesAndADeletedOneKeepsItsContent) {
    FakeFiles fs;
    FileWatch watch = fs.Watch();
    // A file absent when watched is allowed; its absence is the baseline, so its arrival is a
    // change.
    watch.Watch("late.png", "late.png", 1, fs.now);
    EXPECT_EQ(PollAt(watch, fs, 20ms).changed, Strings{});
    fs.Write("late.png", 64);
    PollAt(watch, fs, 20ms);
    EXPECT_EQ(PollAt(watch, fs, 40ms).changed, Strings{"late.png"});

    // Deleting the file makes the lookup return nullopt; no change is offered, so whatever was
    // loaded from it stays.
    fs.files.erase("late.png");
    EXPECT_EQ(PollAt(watch, fs, 40ms).changed, Strings{});
    EXPECT_EQ(PollAt(watch, fs, 40ms).changed, Strings{});
    // Put back (a save by rename): taken.
    fs.Write("late.png", 64);
    PollAt(watch, fs, 20ms);
    EXPECT_EQ(PollAt(watch, fs, 40ms).changed, Strings{"late.png"});
}

TEST(FileWatch, AFileWatchedTwiceIsOneEntryWithBothKinds) {
    FakeFiles fs;
    fs.Write("x.ogg", 1);
    FileWatch watch = fs.Watch();
    watch.Watch("x.ogg", "x.ogg", LiveReload::kSound, fs.now);
    watch.Watch("x.ogg", "x.ogg", LiveReload::kMusic, fs.now);
    // Two Watch calls for one key make one entry whose kinds are ORed together.
    EXPECT_EQ(watch.Count(), 1u);
    fs.Write("x.ogg", 2);
    PollAt(watch, fs, 20ms);
    // The clock is moved by hand and Poll called directly because Polled keeps only keys and drops
    // Change::kinds.
    fs.now += 40ms;
    std::vector<FileWatch::Change> changes;
    std::vector<FileWatch::Warning> warnings;
    watch.Poll(fs.now, changes, warnings);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kinds, LiveReload::kSound | LiveReload::kMusic);
}

TEST(LiveReload, ProjectKeysAreSortedIntoLiveAndRestart) {
    ProjectConfig running;
    ProjectConfig edited = running;
    // A copy of an unchanged config gives empty live and restart lists.
    EXPECT_TRUE(CompareProjects(running, edited).live.empty());
    EXPECT_TRUE(CompareProjects(running, edited).restart.empty());
    edited.windowSettings.title = "New";
    edited.backgroundColor = Color{1, 2, 3};
    edited.windowSettings.scaleMode = ScaleMode::Letterbox;
    edited.targetFps = 30;
    // Clearing overlayKey to nullopt counts as an edit like any value change.
    edited.overlayKey = std::nullopt;
    edited.windowSettings.width = 320;
    edited.mainClass = "Other.Game";
    edited.fixedDeltaTime = 1.0f / 30.0f;
    const ProjectEdit edit = CompareProjects(running, edited);
    // The expected order is the order CompareProjects reports, not the order of the edits above:
    // width was edited before mainClass but is listed after it.
    EXPECT_EQ(edit.live, (Strings{"title", "backgroundColor", "scaleMode", "targetFps", "overlayKey"}));
    // The fixedDeltaTime edit is reported under the name fixedPhysicsFps.
    EXPECT_EQ(edit.restart, (Strings{"mainClass", "width", "fixedPhysicsFps"}));
}

TEST(ImageFileIncomplete, TellsACutFileFromAWholeOne) {
    TempDir dir;
    const auto png = dir.Path() / "whole.png";
    QuorvaneTest::WriteRgbaPng(png, 8, 8, std::vector<unsigned char>(8 * 8 * 4, 200));
    const std::string bytes = ReadFile(png);
    // A minimal BMP: the two-letter signature, then the file size 70 written low byte first,
    // padded with zeros to exactly that size; the 40-byte cut falls short of the declared size.
    std::string bmp = "BM";
    const std::uint32_t bmpSize = 70;
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((bmpSize >> (8 * i)) & 0xFF);
    bmp.resize(bmpSize, '\0');
    // The whole JPEG case adds a two-byte end mark after the filler, and the cut case lacks it.
    const std::string jpegHead = "\xFF\xD8\xFF\xE0";
    struct Case {
        const char* name;
        std::string content;
        bool complete;
    } cases[] = {
        {"whole.png", bytes, true},
        {"half.png", bytes.substr(0, bytes.size() / 2), false},
        {"no-iend.png", bytes.substr(0, bytes.size() - 1), false},
        {"whole.bmp", bmp, true},
        {"cut.bmp", bmp.substr(0, 40), false},
        {"whole.jpg", jpegHead + std::string(100, 'x') + "\xFF\xD9", true},
        {"cut.jpg", jpegHead + std::string(100, 'x'), false},
        {"other.tga", std::string(30, '\0'), true},  // no end mark to look for: the decoder decides
    };
    for (const Case& c : cases) {
        const auto path = dir.Write(c.name, c.content);
        // An empty result means complete; otherwise the text, printed on failure, names what is
        // missing.
        EXPECT_EQ(ImageFileIncomplete(path).empty(), c.complete) << c.name << ": " << ImageFileIncomplete(path);
    }
    // A file that does not exist is reported as incomplete, not complete.
    EXPECT_FALSE(ImageFileIncomplete(dir.Path() / "missing.png").empty());
}

TEST(LiveReload, ATextureIsReplacedOnlyByAWholeNewImage) {
    TempDir dir;
    auto window = CreateHeadlessWindow();
    window->Create(4, 4, "test");
    Renderer renderer;
    renderer.Initialize(*window, CreateSoftwareCanvas());
    std::vector<std::string> seen;
    renderer.SetFirstUseObservers([&](const std::string& key) { seen.push_back(key); }, nullptr);
    const auto path = dir.Path() / "a.png";
    const auto write = [&](unsigned char red) {
        std::vector<unsigned char> rgba;
        for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {red, 0, 0, 255});
        QuorvaneTest::WriteRgbaPng(path, 2, 2, rgba);
    };
    const auto redOf = [&](const Texture* texture) {
        // Red channel of the top-left pixel, bits 16 to 23 of the 32-bit value.
        return static_cast<const SoftwareImage*>(texture->GetImage())->Row(0)[0] >> 16 & 0xFFu;
    };
    write(10);
    const std::string key = path.string();
    Texture* texture = renderer.GetTextureByKey(key);
    // A second lookup of the same key does not notify the observer again.
    renderer.GetTextureByKey(key);
    EXPECT_EQ(seen, Strings{key});  // told once per key
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(redOf(texture), 10u);

    write(250);
    std::string problem;
    EXPECT_TRUE(renderer.ReloadTexture(key, problem)) << problem;
    // The same Texture pointer comes back, so anything holding it sees the new pixels.
    EXPECT_EQ(renderer.GetTextureByKey(key), texture);  // the same entry, a new image
    EXPECT_EQ(redOf(texture), 250u);

    const std::string whole = ReadFile(path);
    // Half a PNG is refused with a problem naming the missing IEND chunk, and the old pixels (250)
    // stay.
    dir.Write("a.png", whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(renderer.ReloadTexture(key, problem));
    EXPECT_NE(problem.find("IEND"), std::string::npos) << problem;
    EXPECT_EQ(redOf(texture), 250u);
    dir.Write("a.png", "not an image");
    EXPECT_FALSE(renderer.ReloadTexture(key, problem));
    EXPECT_EQ(redOf(texture), 250u);

    // A texture that was missing is loaded once its file is there.
    const auto late = dir.Path() / "late.png";
    // Stdout is captured only to swallow the not-found warning printed on first use.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(renderer.GetTextureByKey(late.string())->IsLoaded());
    testing::internal::GetCapturedStdout();
    dir.Write("late.png", "not an image");  // still refused
    EXPECT_FALSE(renderer.ReloadTexture(late.string(), problem));
    write(99);
    // A copy of the whole PNG just written with red 99, so this reload succeeds.
    dir.Write("late.png", ReadFile(path));
    EXPECT_TRUE(renderer.ReloadTexture(late.string(), problem)) << problem;
    EXPECT_TRUE(renderer.GetTextureByKey(late.string())->IsLoaded());
    // A key nobody asked for is nothing to reload.
    EXPECT_TRUE(renderer.ReloadTexture((dir.Path() / "never.png").string(), problem));
}

TEST(LiveReload, AFontIsReplacedOnlyByAReadableOne) {
    TempDir dir;
    // The bundled DejaVu Sans font read from the source tree, so the test has a real, readable
    // font.
    const std::string font = ReadFile(std::filesystem::path(QUORVANE_SOURCE_DIR) / "engine/assets/fonts/DejaVuSans.ttf");
    const std::string key = dir.Write("title.ttf", font).string();
    FontCache fonts;
    std::vector<std::string> seen;
    fonts.SetFirstUseObserver([&](const std::string& name) { seen.push_back(name); });
    // Id tells loaded fonts apart; it is checked against the default font's so a fallback cannot
    // pass for a load.
    const std::uint32_t first = fonts.Get(key).Id();
    fonts.Get(key);
    EXPECT_EQ(seen, Strings{key});
    ASSERT_NE(first, Font::Default().Id());

    std::string problem;
    // The first 100 bytes are not a readable font, so the reload fails and keeps the old one.
    dir.Write("title.ttf", font.substr(0, 100));
    EXPECT_FALSE(fonts.Reload(key, problem));
    EXPECT_EQ(fonts.Get(key).Id(), first);  // the old font stays
    dir.Write("title.ttf", font);
    EXPECT_TRUE(fonts.Reload(key, problem)) << problem;
    // A new font, so no glyph cached for the old one is taken for it.
    EXPECT_NE(fonts.Get(key).Id(), first);
    EXPECT_NE(fonts.Get(key).Id(), Font::Default().Id());
}

// Preload decodes on another thread: the first use takes that image; a missing file is
// warned about at once, a broken one at its first use, each once; a renderer that goes
// away with decodes still queued waits for none of them.
TEST(TexturePreload, FirstUseTakesTheDecodedImageAndFaultsAreWarnedAsUsual) {
    TempDir dir;
    std::vector<unsigned char> rgba(16 * 16 * 4, 90);
    const auto good = dir.Path() / "good.png";
    QuorvaneTest::WriteRgbaPng(good, 16, 16, rgba);
    const auto broken = dir.Write("broken.png", "not an image").string();
    const auto missing = (dir.Path() / "missing.png").string();
    auto window = CreateHeadlessWindow();
    window->Create(4, 4, "test");
    {
        Renderer renderer;
        renderer.Initialize(*window, CreateSoftwareCanvas());
        testing::internal::CaptureStdout();
        renderer.PreloadTexture(good);
        renderer.PreloadTexture(good);  // once is enough
        renderer.PreloadTexture(broken);
        renderer.PreloadTexture(missing);
        const std::string atPreload = testing::internal::GetCapturedStdout();
        // Only the missing file is warned about at preload; the broken one is decoded on another
        // thread and reported at first use.
        EXPECT_EQ(atPreload, "[Warn] Texture not found: " + missing + "; a rectangle in the sprite's colour is drawn instead.\n");
        // Three entries: the duplicate preload of good.png added none.
        EXPECT_EQ(renderer.CachedTextures(), 3u);
        testing::internal::CaptureStdout();
        const Texture* texture = renderer.GetTexture(good);
        ASSERT_TRUE(texture->IsLoaded());
        EXPECT_EQ(texture->GetImage()->Width(), 16);
        // 16 × 16 pixels × 4 bytes = 1024 bytes, counted for the good image only.
        EXPECT_EQ(renderer.TextureMemory(), 16u * 16u * 4u);
        EXPECT_FALSE(renderer.GetTexture(broken)->IsLoaded());
        EXPECT_FALSE(renderer.GetTexture(broken)->IsLoaded());
        EXPECT_FALSE(renderer.GetTexture(missing)->IsLoaded());
        const std::string atUse = testing::internal::GetCapturedStdout();
        EXPECT_NE(atUse.find("Texture could not be loaded: " + broken), std::string::npos) << atUse;
        // Looks for a second such message after the first: two lookups of the broken file warn
        // just once.
        EXPECT_EQ(atUse.find("Texture could not be loaded", atUse.find("could not be loaded") + 1), std::string::npos) << atUse;
        // The missing file, already warned about at preload, is not named again at use.
        EXPECT_EQ(atUse.find("missing.png"), std::string::npos) << atUse;
    }
    {
        Renderer renderer;
        renderer.Initialize(*window, CreateSoftwareCanvas());
        // Fifty decodes are queued and the renderer is destroyed at the block's end; the test
        // passes by returning instead of waiting on them.
        for (int i = 0; i < 50; ++i) {
            renderer.PreloadTexture(dir.Write("copy" + std::to_string(i) + ".png", ReadFile(good)));
        }
    }
}
