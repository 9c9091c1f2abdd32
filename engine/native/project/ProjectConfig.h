#pragma once
// project.json read into the runtime's settings. Includes core, platform and project.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Color.h"
#include "platform/Presentation.h"
#include "platform/Window.h"

namespace Quorvane {

struct WindowSettings {
    std::int32_t width = 1280;
    std::int32_t height = 720;
    std::string title = "Quorvane";
    // Beyond the base keys; their defaults keep the default window.
    ScaleMode scaleMode = ScaleMode::None;  // "scaleMode"
    bool resizable = true;                  // "resizable"
    bool fullscreen = false;                // "fullscreen": start in desktop fullscreen
    bool cursorVisible = true;              // "cursorVisible"
    // "windowScale": under a scale mode the window opens at width x height times
    // this. Absent: small logical sizes are scaled up to about 1280x720 (a
    // 320x180 game opens at 1280x720), larger ones open at their own size.
    std::optional<std::int32_t> windowScale;
};

// The logical width and height each lie in this range.
constexpr std::int32_t kMinWindowSide = 1;
constexpr std::int32_t kMaxWindowSide = 16384;
constexpr std::int32_t kMaxWindowScale = 16;

// The client size the window opens with: the logical size, times windowScale
// (or the default scale) under a scale mode; never above kMaxWindowSide.
ClientSize InitialWindowSize(const WindowSettings& settings);

struct ProjectConfig {
    std::string name;
    std::filesystem::path projectRoot;
    std::filesystem::path mainAssemblyPath;
    std::string mainClass;
    std::string startScene;
    WindowSettings windowSettings;
    Color backgroundColor{0x12, 0x14, 0x1a};
    bool pixelPerfect = true;
    std::int32_t targetFps = 240;
    bool enableFrameLimiter = true;
    // "overlapFrames": the host computes frame N+1 while frame N is drawn, which
    // shows each frame one frame later.
    bool overlapFrames = false;
    float maxDeltaTime = 0.05f;
    float fixedDeltaTime = 1.0f / 60.0f;
    float x = 0.0f;
    float y = 0.0f;
    // "overlayKey": the virtual-key code that shows the diagnostics overlay; none: no key does.
    std::optional<std::uint32_t> overlayKey = 0x72;  // F3
    // "icon": the window's icon, a PNG; empty: the system's default icon.
    std::filesystem::path icon;
};

// The project file is not parsed as JSON: each key is searched for anywhere in
// the text, first occurrence of the right shape wins, and a key of another
// shape counts as absent. Out-of-range numbers throw std::out_of_range.
std::string ReadJsonString(const std::string& json, const std::string& key, const std::string& fallback);
std::int32_t ReadJsonInt(const std::string& json, const std::string& key, std::int32_t fallback);
float ReadJsonFloat(const std::string& json, const std::string& key, float fallback);
bool ReadJsonBool(const std::string& json, const std::string& key, bool fallback);
// "#rrggbb"; anything else, or a pair that does not start with a hex digit, gives the fallback.
Color ParseColor(const std::string& text, Color fallback);

// Fills config from <projectPath>/project.json. On false the reason is logged.
bool LoadProject(const std::filesystem::path& projectPath, ProjectConfig& config);

}  // namespace Quorvane
