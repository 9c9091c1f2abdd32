#pragma once
// The screen shown once the game has failed (or, for a player, once start-up has). App room: may include every room.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/Renderer.h"

namespace Quorvane {

// What the window shows once the game has failed: a title and the lines of the
// report (they may hold line breaks and are wrapped to the window's width).
struct ErrorScreen {
    ErrorScreen() = default;
    ErrorScreen(std::string title, std::vector<std::string> lines, std::string logFile = {}, int exitCode = 2)
        : title(std::move(title)), lines(std::move(lines)), logFile(std::move(logFile)), exitCode(exitCode) {}

    std::string title;
    std::vector<std::string> lines;
    // The run's log file, named at the bottom where a long report cannot push it
    // out of the window; empty: no log file.
    std::string logFile;
    // What closing the window ends the run with, as the hint says.
    int exitCode = 2;
};

// How many bytes of line fit in width at that text size: all of them, else the
// longest prefix that fits, cut after its last blank when that lies in its second
// half; never inside a UTF-8 sequence, and at least one character.
std::size_t FittingPrefix(Renderer& renderer, std::string_view line, float width, float size);

// Draws the whole frame in window pixels with the runtime's own text; the
// caller presents it.
void DrawErrorScreen(Renderer& renderer, const ErrorScreen& screen);

}  // namespace Quorvane
