#include "render/text/FontCache.h"

#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Files.h"
#include "core/Log.h"

namespace Quorvane {
namespace {

// Beyond this many font files the default font serves, so a host that names a new
// font every frame cannot fill memory.
constexpr std::size_t kMaxFonts = 64;
// Font files past this size are refused (large CJK fonts stay well below it).
constexpr std::size_t kMaxFontFileBytes = 64u * 1024u * 1024u;

// A regular file of sane size only: a folder (whose read throws) or an endless
// device is a font that cannot be loaded.
std::unique_ptr<Font> ReadFont(const std::filesystem::path& path) {
    try {
        const std::string bytes = ReadTextFile(path, kMaxFontFileBytes);
        return Font::FromBytes(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

bool FontCache::Reload(std::string_view key, std::string& problem) {
    const auto found = fonts.find(key);
    if (found == fonts.end()) return true;
    std::unique_ptr<Font> font = ReadFont(std::filesystem::u8path(std::string(key)));
    if (!font) {
        problem = "it is not a font this runtime can read";
        return false;
    }
    // Glyphs are cached by the font's id, which the new font does not share.
    found->second = std::move(font);
    return true;
}

const Font& FontCache::Get(std::string_view key) {
    if (key.empty()) return Font::Default();
    if (const auto found = fonts.find(key); found != fonts.end()) {
        return found->second ? *found->second : Font::Default();
    }
    std::unique_ptr<Font> font;
    std::string keyText(key);
    if (fonts.size() >= kMaxFonts) {
        // Not remembered: the table stays bounded; the warning is once per name.
        warnings.Warn(keyText, "Too many fonts; using the default font for: " + keyText);
        return Font::Default();
    } else {
        const std::filesystem::path path = std::filesystem::u8path(keyText);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            warnings.Warn(keyText, "Font not found: " + keyText + "; using the default font.");
        } else {
            font = ReadFont(path);
            if (!font) warnings.Warn(keyText, "Font could not be loaded: " + keyText + "; using the default font.");
        }
    }
    const Font* result = font.get();
    if (onFirstUse) onFirstUse(keyText);
    fonts.emplace(std::move(keyText), std::move(font));
    return result ? *result : Font::Default();
}

}  // namespace Quorvane
