/*
 * Runs ParseCommandLine over a table of argument lists. An accepted list must give the expected
 * project folder, headless flag and frame count, and a refused one must leave an error message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"

using namespace Quorvane;

TEST(CommandLine, OptionsAndProjectFolder) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        std::string project;
        bool headless;
        std::int64_t frames;
    };
    // A second folder does not replace the first. "--" makes the next argument a folder even when
    // it starts with dashes. --frames needs a positive whole number, and --screenshot needs a
    // file.
    const Case cases[] = {
        {{"q"}, true, "samples/BasicGame", false, 0},
        {{"q", "games/A", "games/B"}, true, "games/A", false, 0},
        {{"q", "--headless", "--frames", "3", "G"}, true, "G", true, 3},
        {{"q", "--frames=5"}, true, "samples/BasicGame", false, 5},
        {{"q", "--", "--odd"}, true, "--odd", false, 0},
        {{"q", "--frames", "0"}, false, "", false, 0},
        {{"q", "--frames"}, false, "", false, 0},
        {{"q", "--frames", "2x"}, false, "", false, 0},
        {{"q", "--bogus"}, false, "", false, 0},
        {{"q", "--screenshot"}, false, "", false, 0},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        const bool ok = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data(), line, error);
        EXPECT_EQ(ok, c.ok) << c.args.back();
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(line.projectPath, c.project);
        EXPECT_EQ(line.headless, c.headless);
        // value_or(0) lets an absent frame count compare as 0.
        EXPECT_EQ(line.frames.value_or(0), c.frames);
    }
}
