#pragma once
// The fonts a frame names, each file loaded once; the default font stands in for
// any that cannot be. Includes core and render only.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Log.h"
#include "core/StringHash.h"
#include "render/text/Font.h"

namespace Quorvane {

class FontCache {
public:
    // key: a resolved font path in UTF-8; empty for the default font. A font that
    // is missing or unreadable is warned about once and answered with the default.
    const Font& Get(std::string_view key);

private:
    std::unordered_map<std::string, std::unique_ptr<Font>, StringHash, std::equal_to<>> fonts;  // null: use the default
    NameWarnings warnings{"fonts could not be used"};
};

}  // namespace Quorvane
