#pragma once
// The runtime-to-host lines of the "replay" and "reload" extensions, sent once
// after start-up (neither has lines back). Includes scripting and the rooms below.

#include <cstdint>
#include <filesystem>
#include <string>

namespace Quorvane {

// "SEED|n": the seed of the game's random numbers ("replay").
std::string ComposeSeedLine(std::uint64_t seed);
// "WATCH|folder": the folder whose code the host rebuilds and reloads ("reload"),
// made absolute where the file system can tell.
std::string ComposeWatchLine(const std::filesystem::path& folder);

}  // namespace Quorvane
