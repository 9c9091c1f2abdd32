#pragma once
// The fonts a frame names, each file loaded once; the default font stands in for
// any that cannot be. Includes core and render only.

#include <functional>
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
    // Told each font path the first time it is asked for (under --watch).
    void SetFirstUseObserver(std::function<void(const std::string& key)> observer) { onFirstUse = std::move(observer); }
    // The font file behind key was edited: it is read again now. False, with the
    // reason in problem, when it cannot be; the old font stays. A key not in the
    // cache is nothing to do.
    bool Reload(std::string_view key, std::string& problem);

private:
    std::unordered_map<std::string, std::unique_ptr<Font>, StringHash, std::equal_to<>> fonts;  // null: use the default
    NameWarnings warnings{"fonts could not be used"};
    std::function<void(const std::string&)> onFirstUse;
};

}  // namespace Quorvane
