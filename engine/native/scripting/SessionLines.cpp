/*
 * Builds two start-up lines for the host, the seed line and the watch line; the watched folder is
 * sent absolute, or as given when std::filesystem::absolute fails and yields an empty path.
 */
#include "scripting/SessionLines.h"

#include <system_error>

#include "core/Files.h"

namespace Quorvane {

std::string ComposeSeedLine(std::uint64_t seed) { return "SEED|" + std::to_string(seed); }

std::string ComposeWatchLine(const std::filesystem::path& folder) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ignored);
    return "WATCH|" + PathToString(absolute.empty() ? folder : absolute);
}

}  // namespace Quorvane
