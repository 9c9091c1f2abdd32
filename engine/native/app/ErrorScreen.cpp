#include "app/ErrorScreen.h"

#include <algorithm>

#include "core/Utf8.h"

namespace Quorvane {
namespace {

constexpr float kMargin = 32.0f;
constexpr float kSmallMargin = 8.0f;  // in a window too narrow for the full margin
constexpr float kTitleSize = 30.0f;
constexpr float kSmallTitleSize = 20.0f;
constexpr float kLineSize = 17.0f;
constexpr float kLineStep = 22.0f;
constexpr Color kBackground{40, 14, 18};
constexpr ColorA kBand{150, 30, 38, 255};
constexpr ColorA kTitleColor{255, 255, 255, 255};
constexpr ColorA kTextColor{255, 224, 224, 255};
constexpr ColorA kHintColor{255, 190, 150, 255};

// Greedy wrapping: break after the last blank that fits, or inside a word that
// alone is wider than the line (long paths).
std::vector<std::string> Wrap(Renderer& renderer, const std::string& text, float width, float size = kLineSize) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        for (std::size_t cut = FittingPrefix(renderer, line, width, size); cut < line.size();
             cut = FittingPrefix(renderer, line, width, size)) {
            out.emplace_back(line.substr(0, cut));
            line.remove_prefix(cut);
        }
        out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

std::size_t FittingPrefix(Renderer& renderer, std::string_view line, float width, float size) {
    if (line.empty() || renderer.MeasureScreenText(line, size).width <= width) return line.size();
    // The longest prefix that fits, found by bisection over byte lengths.
    std::size_t low = 1, high = line.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (renderer.MeasureScreenText(line.substr(0, mid), size).width <= width) low = mid;
        else high = mid - 1;
    }
    // Never cut inside a UTF-8 sequence.
    low = std::max<std::size_t>(1, Utf8Prefix(line, low));
    const std::size_t blank = line.substr(0, low).rfind(' ');
    return blank != std::string_view::npos && blank > low / 2 ? blank + 1 : low;
}

void DrawErrorScreen(Renderer& renderer, const ErrorScreen& screen) {
    renderer.BeginFrame(kBackground);
    const PixelView pixels = renderer.Pixels();
    const float width = static_cast<float>(pixels.width);
    const float height = static_cast<float>(pixels.height);
    // A small window keeps its room for the words.
    const bool narrow = width < 480.0f;
    const float margin = narrow ? kSmallMargin : kMargin;
    const float titleSize = narrow ? kSmallTitleSize : kTitleSize;
    const float titleStep = titleSize + 6.0f;
    const float textWidth = std::max(width - 2 * margin, 40.0f);

    const std::vector<std::string> title = Wrap(renderer, screen.title, textWidth, titleSize);
    const float bandHeight = margin + titleSize + 20 + static_cast<float>(title.size() - 1) * titleStep;
    renderer.FillScreenRect(0, 0, width, bandHeight, kBand);
    for (std::size_t i = 0; i < title.size(); ++i) {
        renderer.DrawScreenText(title[i], margin, margin * 0.6f + static_cast<float>(i) * titleStep, titleSize, kTitleColor);
    }

    // The hint, and above it the log file, are laid out from the bottom up.
    std::vector<std::string> hint;
    if (!screen.logFile.empty()) hint = Wrap(renderer, "The log of this run is in " + screen.logFile, textWidth);
    for (std::string& line : Wrap(renderer, "Close the window to quit (exit code " + std::to_string(screen.exitCode) + ").", textWidth)) {
        hint.push_back(std::move(line));
    }
    const float hintTop = height - margin - kLineSize - static_cast<float>(hint.size() - 1) * kLineStep;
    const float bottom = hintTop - (kLineStep - kLineSize);  // the hint's lines stay free
    float y = bandHeight + 20;
    for (const std::string& entry : screen.lines) {
        // Entries below the screen's end are not wrapped at all: a long report
        // costs only what is shown.
        if (y + kLineSize > bottom) break;
        for (const std::string& line : Wrap(renderer, entry, textWidth)) {
            if (y + kLineSize > bottom) break;
            renderer.DrawScreenText(line, margin, y, kLineSize, kTextColor);
            y += kLineStep;
        }
    }
    for (std::size_t i = 0; i < hint.size(); ++i) {
        renderer.DrawScreenText(hint[i], margin, hintTop + static_cast<float>(i) * kLineStep, kLineSize, kHintColor);
    }
}

}  // namespace Quorvane
