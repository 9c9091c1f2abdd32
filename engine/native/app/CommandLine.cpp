/*
 * Turns argv into a CommandLine and settles which folder holds the game. ParseCommandLine walks
 * the arguments once, taking each option's value either after '=' or from the next argument, and
 * the first argument that is not an option becomes the project path. Checks that involve two
 * options run only after the walk, so the order of the options never matters to them.
 * ChooseProjectFolder then turns a missing path, or a path to project.json, into a folder. The
 * small parsers reject any number with trailing text.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <string_view>

#include "app/ImageCompare.h"
#include "core/Files.h"
#include "platform/ExecutableDirectory.h"

namespace Quorvane {
namespace {

// Base 10, and the whole text must be consumed, so "12x", "" and "1.5" fail; a minus sign parses
// but fails the greater-than-zero test, and a value beyond int64 fails as out of range.
bool ParseFrameCount(const std::string& text, std::int64_t& frames) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), frames, 10);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && frames > 0;
}

// An unsigned parse of the whole text: from_chars rejects "-1" and "+1", and 18446744073709551616
// fails as out of range.
bool ParseWhole(std::string_view text, std::uint64_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "IN,OUT": two whole numbers.
bool ParseHostPipes(std::string_view text, std::pair<std::uint64_t, std::uint64_t>& pipes) {
    // Splits at the first comma only: "3,4" gives (3, 4), "3,4,5" fails because "4,5" is not
    // whole, and ",4" or "3," fail on the empty side.
    const std::size_t comma = text.find(',');
    return comma != std::string_view::npos && ParseWhole(text.substr(0, comma), pipes.first) &&
           ParseWhole(text.substr(comma + 1), pipes.second);
}

// Someone in a game's own folder types `quorvane` and means that game; a player
// starts a published game (project.json beside the runtime) from anywhere;
// someone who names the project.json file means its folder. Other files are not games.
bool ChooseProjectFolder(std::filesystem::path& folder, bool given, std::string& error) {
    // File system errors land in this code instead of throwing, so an unreadable path counts as
    // absent.
    std::error_code ignored;
    // No folder was named: the default folder wins if it holds project.json, then the current
    // folder, then the runtime's own folder; if none holds one, the default stays and true is
    // still returned.
    if (!given) {
        if (std::filesystem::exists(folder / "project.json", ignored)) return true;
        if (std::filesystem::is_regular_file("project.json", ignored)) {
            folder = ".";
        } else if (const std::filesystem::path own = ExecutableDirectory();
                   std::filesystem::is_regular_file(own / "project.json", ignored)) {
            folder = own;
        }
        return true;
    }
    // A folder, or a path that does not exist, passes unchanged; only a regular file is examined
    // further.
    if (!std::filesystem::is_regular_file(folder, ignored)) return true;
    if (folder.filename() == "project.json") {
        // A bare "project.json" has an empty parent, hence the "." for the current folder.
        folder = folder.parent_path();
        if (folder.empty()) folder = ".";
        return true;
    }
    error = PathToString(folder) + " is a file; give the game's folder, the one that holds project.json.";
    return false;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& commandLine, std::string& error) {
    bool projectSeen = false;
    bool watchFolderGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Anything not starting with "--" is positional, including single-dash words such as "-x",
        // and after "--" every argument is, even "--help".
        if (optionsEnded || argument.rfind("--", 0) != 0) {
            // Only the first folder counts; later ones are ignored on purpose.
            if (!projectSeen) commandLine.projectPath = argument;
            projectSeen = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--log-file=a=b.txt" names the file "a=b.txt".
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        // Uses the inline value if there is one, else consumes the next argument whatever it looks
        // like, so "--frames --stats" hands "--stats" to --frames, which then fails to parse;
        // false only when nothing follows.
        const auto takeValue = [&](std::string& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };

        if (name == "--") {
            optionsEnded = true;
        } else if (name == "--help") {
            commandLine.showHelp = true;
        } else if (name == "--version") {
            commandLine.showVersion = true;
        } else if (name == "--headless") {
            commandLine.headless = true;
        } else if (name == "--render-threads") {
            std::string value;
            std::int64_t threads = 0;
            // ParseFrameCount already rules out 0 and negatives, so together these allow 1 to 16.
            if (!takeValue(value) || !ParseFrameCount(value, threads) || threads > 16) {
                error = "--render-threads needs a whole number from 1 to 16.";
                return false;
            }
            commandLine.renderThreads = static_cast<int>(threads);
        } else if (name == "--stats") {
            commandLine.stats = true;
        } else if (name == "--overlap-frames") {
            commandLine.overlapFrames = true;
        } else if (name == "--frames") {
            std::string value;
            std::int64_t frames = 0;
            if (!takeValue(value) || !ParseFrameCount(value, frames)) {
                error = "--frames needs a whole number of frames greater than 0.";
                return false;
            }
            commandLine.frames = frames;
        } else if (name == "--screenshot") {
            std::string value;
            if (!takeValue(value) || value.empty()) {
                error = "--screenshot needs the name of a PNG file to write.";
                return false;
            }
            commandLine.screenshot = value;
        } else if (name == "--audio-capture") {
            std::string value;
            if (!takeValue(value) || value.empty()) {
                error = "--audio-capture needs the name of a WAV file to write.";
                return false;
            }
            commandLine.audioCapture = value;
        } else if (name == "--record" || name == "--replay" || name == "--compare") {
            std::string value;
            if (!takeValue(value) || value.empty()) {
                error = name + " needs the name of a file.";
                return false;
            }
            (name == "--record" ? commandLine.record : name == "--replay" ? commandLine.replay : commandLine.compare) = value;
        } else if (name == "--tolerance") {
            std::string value;
            // ParseTolerance writes straight into commandLine.tolerance; on failure the parse ends
            // here.
            if (!takeValue(value) || !ParseTolerance(value, commandLine.tolerance)) {
                error = "--tolerance needs a share of pixels from 0 to 1 (0.01) or a percentage (1%).";
                return false;
            }
        } else if (name == "--host-pipes") {
            std::string value;
            std::pair<std::uint64_t, std::uint64_t> pipes;
            if (!takeValue(value) || !ParseHostPipes(value, pipes)) {
                error = "--host-pipes needs IN,OUT: the inherited pipe ends to read the host's lines from and to write to it.";
                return false;
            }
            commandLine.hostPipes = pipes;
        } else if (name == "--log-file") {
            std::string value;
            if (!takeValue(value) || value.empty()) {
                error = "--log-file needs the name of a file to write the log to, or none.";
                return false;
            }
            commandLine.logFile = value;
        } else if (name == "--seed") {
            std::string value;
            std::uint64_t seed = 0;
            if (!takeValue(value) || !ParseWhole(value, seed)) {
                error = "--seed needs a whole number from 0 to 18446744073709551615.";
                return false;
            }
            commandLine.seed = seed;
        } else if (name == "--watch") {
            // Unlike takeValue, the folder is optional: the next argument is taken only when it
            // does not start with "--", so "--watch --stats" leaves the watch folder empty, while
            // "--watch games/Pong" consumes games/Pong.
            commandLine.watch = true;
            // "--watch DIR" names the folder to watch; without a project folder of
            // its own the command line then runs the game in it.
            if (inlineValue) {
                commandLine.watchFolder = *inlineValue;
                watchFolderGiven = true;
            } else if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                commandLine.watchFolder = argv[++i];
                watchFolderGiven = true;
            }
        } else {
            error = "Unknown option: " + argument + " (see --help).";
            return false;
        }
        // Checked after the branch has run, so "--help=x" has already set showHelp when false is
        // returned.
        if (inlineValue && (name == "--help" || name == "--version" || name == "--headless" || name == "--stats" ||
                            name == "--overlap-frames" || name == "--")) {
            error = "Option " + name + " takes no value.";
            return false;
        }
    }
    // "quorvane --watch games/Pong" makes games/Pong both the watched folder and the project;
    // "quorvane games/Pong --watch src" keeps games/Pong as the project and watches src.
    if (watchFolderGiven && !projectSeen) commandLine.projectPath = commandLine.watchFolder;
    // --help and --version skip the folder choice, so they succeed even when a plain file was
    // named.
    if (!commandLine.showHelp && !commandLine.showVersion &&
        !ChooseProjectFolder(commandLine.projectPath, projectSeen || watchFolderGiven, error)) {
        return false;
    }
    // Read after every argument, so "--replay a --record b" and "--record b --replay a" fail
    // alike.
    if (!commandLine.record.empty() && !commandLine.replay.empty()) {
        error = "--record and --replay cannot be used together.";
        return false;
    }
    if (!commandLine.compare.empty() && !commandLine.screenshot.empty()) {
        // The screenshot is written first: the comparison would always pass.
        std::error_code ignored;
        // Both paths are made absolute and normalised, so "shot.png" and "./out/../shot.png" are
        // caught as the same file.
        if (std::filesystem::weakly_canonical(commandLine.compare, ignored) ==
            std::filesystem::weakly_canonical(commandLine.screenshot, ignored)) {
            error = "--screenshot and --compare name the same file; the comparison would compare the frame with itself.";
            return false;
        }
    }
    if (commandLine.hostPipes && commandLine.watch) {
        // The game that started us rebuilds itself (dotnet watch); nothing here
        // could swap its code.
        error = "--watch cannot be used with --host-pipes: run the game with dotnet watch instead.";
        return false;
    }
    if (commandLine.seed && !commandLine.replay.empty()) {
        error = "--seed cannot be used with --replay: the replay file holds its seed.";
        return false;
    }
    return true;
}

// One fixed string built from adjacent literals; it reads nothing from the parsed command line.
std::string UsageText() {
    return "Usage: quorvane [options] [project-folder]\n"
           "\n"
           "Runs the game in project-folder, which holds project.json (a path to the project.json file\n"
           "works too). Default: samples/BasicGame, or the current folder when it holds a project.json\n"
           "and samples/BasicGame does not exist, else the runtime's own folder when it holds one\n"
           "(a published game).\n"
           "\n"
           "Options:\n"
           "  --help             show this text and exit\n"
           "  --version          show the version and exit\n"
           "  --headless         run without a window (drawing still happens off screen)\n"
           "  --frames N         stop after N frames, as if the window had been closed\n"
           "  --screenshot FILE  write the last drawn frame to FILE as PNG\n"
           "  --audio-capture FILE\n"
           "                     write everything the mixer produced to FILE (WAV, 48 kHz stereo float)\n"
           "  --stats            print frame time, host time, render time and host allocations at exit\n"
           "  --render-threads N draw frames on N threads (1: on the main thread only)\n"
           "  --overlap-frames   let the game compute a frame while the one before is drawn\n"
           "                     (faster on busy frames, one frame more latency)\n"
           "  --record FILE      record the run's input, clock and seed to a replay file\n"
           "  --replay FILE      run a recorded replay file instead of live input and clock\n"
           "  --compare FILE     compare the last frame with a PNG; exit 3 when it differs\n"
           "  --tolerance SHARE  share of pixels --compare lets differ (0.01 or 1%; default 0)\n"
           "  --seed N           seed Game.Random with N instead of a random seed\n"
           "  --log-file FILE    also write every log line to FILE; none: to no file (a published\n"
           "                     game logs to the player's folder, see docs/running.md)\n"
           "  --watch [FOLDER]   rebuild and reload the game when a .cs file in FOLDER\n"
           "                     (default: the project folder) changes, and the textures,\n"
           "                     fonts, sounds and project.json the game uses when edited\n"
           "  --host-pipes IN,OUT\n"
           "                     use the already running script host that started this\n"
           "                     runtime: read its lines from IN, write to OUT (inherited\n"
           "                     descriptors or handles); a game run with dotnet run does this\n";
}

}  // namespace Quorvane
