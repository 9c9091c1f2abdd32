/*
 * Runs the real runtime and the built TileMapGame .NET assembly on a one-row Tiled map, then
 * checks the screenshot texel by texel. The test writes a 4 by 4 RGBA tile whose colours encode
 * their own coordinates through Texel, and places eight copies of it, one for each combination of
 * the three flip flags. It also writes a project.json pointing at the built assembly and runs
 * three headless frames. For each sampled screen pixel, it undoes the flips to find which tile
 * texel should appear there.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/ImageFile.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using namespace QuorvaneTest;

// The real runtime and the real .NET host drawing a Tiled map (tests/e2e/games/TileMapGame).
namespace {

const std::filesystem::path kSource = QUORVANE_SOURCE_DIR;
// The game assembly must already be built at this Debug net8.0 path under the source tree.
const std::filesystem::path kTileMapGame = kSource / "tests/e2e/games/TileMapGame/bin/Debug/net8.0/TileMapGame.dll";

// Red grows by 60 per column and green by 60 per row, with blue fixed at 128. For example, texel
// (3,3) is (200,200,128), so all 16 texels differ.
std::array<unsigned char, 3> Texel(int x, int y) {
    return {static_cast<unsigned char>(20 + x * 60), static_cast<unsigned char>(20 + y * 60), 128};
}

}  // namespace

// One 4 x 4 tile eight times, with each combination of Tiled's flip flags; every texel
// must land where Tiled puts it: the diagonal flip (x and y swapped) first, then the
// horizontal, then the vertical one.
TEST(TileMap, FlippedTilesLandWhereTiledPutsThem) {
    TempDir dir;
    std::vector<unsigned char> tile;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const auto c = Texel(x, y);
            tile.insert(tile.end(), {c[0], c[1], c[2], 255});
        }
    }
    std::filesystem::create_directories(dir.Path() / "game");
    ASSERT_TRUE(WriteRgbaPng(dir.Path() / "game/tile.png", 4, 4, tile));
    std::string gids;
    for (unsigned flags = 0; flags < 8; ++flags) {
        // Bit 1 of flags sets Tiled's horizontal flip bit 0x80000000, bit 2 the vertical
        // 0x40000000 and bit 4 the diagonal 0x20000000, all on gid 1. For example, flags 5 gives
        // 0xA0000001.
        const unsigned gid = 1u | ((flags & 1) ? 0x80000000u : 0u) | ((flags & 2) ? 0x40000000u : 0u) | ((flags & 4) ? 0x20000000u : 0u);
        gids += (flags ? "," : "") + std::to_string(gid);
    }
    dir.Write("game/map.tmj",
              R"({"type":"map","version":"1.10","orientation":"orthogonal","infinite":false,"width":8,"height":1,)"
              R"("tilewidth":4,"tileheight":4,"tilesets":[{"firstgid":1,"name":"t","tilewidth":4,"tileheight":4,)"
              R"("tilecount":1,"columns":1,"image":"tile.png","imagewidth":4,"imageheight":4}],)"
              R"("layers":[{"type":"tilelayer","name":"tiles","x":0,"y":0,"width":8,"height":1,"data":[)" + gids + "]}]}");
    dir.Write("game/project.json", R"({"mainClass": "TileMapGame.MapGame", "mainAssembly": ")" + kTileMapGame.string() +
                                       R"(", "width": 640, "height": 360, "title": "tiles", "backgroundColor": "#000000"})");
    const auto shot = dir.Path() / "shot.png";
    ProcessOptions options;
    options.workingDirectory = kSource;
    // DOTNET_ROOT is removed so the run does not inherit one from the test's environment. The
    // longer timeout leaves room for the real .NET host to start.
    options.env["DOTNET_ROOT"] = std::nullopt;
    options.timeoutSeconds = 90;
    const ProcessResult result =
        RunProcess({QUORVANE_EXE, "--headless", "--frames", "3", "--screenshot", shot.string(), (dir.Path() / "game").string()}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    int width = 0, height = 0;
    const std::vector<unsigned char> pixels = LoadRgb(shot, width, height);
    ASSERT_EQ(width, 640);
    for (unsigned flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 4; ++dx) {
                // Undo the flips in reverse order to find the texel shown here.
                int x = dx, y = dy;
                // The flags are undone in reverse order: vertical, horizontal, then diagonal. For
                // example, with flags 4 alone, display texel (1,0) shows tile texel (0,1).
                if (flags & 2) y = 3 - y;
                if (flags & 1) x = 3 - x;
                if (flags & 4) std::swap(x, y);
                // Each texel covers an 8 by 8 block of the screenshot and each tile 32 pixels, so
                // +4 samples a block's centre. For example, flags 3, dx 1, dy 2 gives px 108, py
                // 20.
                const int px = static_cast<int>(flags) * 32 + dx * 8 + 4, py = dy * 8 + 4;
                // The screenshot is RGB, 3 bytes per pixel, stored row by row.
                const unsigned char* p = pixels.data() + (py * width + px) * 3;
                const auto want = Texel(x, y);
                EXPECT_EQ((std::array<unsigned char, 3>{p[0], p[1], p[2]}), want) << "at display texel " << dx << "," << dy;
            }
        }
    }
}
