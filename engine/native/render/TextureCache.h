#pragma once
// The renderer's texture cache: one decoded image per resolved path, kept within
// a memory budget. Includes core and render only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/Log.h"
#include "core/StringHash.h"
#include "render/Canvas.h"
#include "render/Texture.h"

namespace Quorvane {

class TextureCache {
public:
    // The cache keeps at most this many decoded bytes (a texture bigger than the
    // whole budget is still kept while it is the only one in use): the least
    // recently used textures are released and decoded again when drawn.
    static constexpr std::size_t kDefaultMemory = 512u * 1024u * 1024u;
    // Textures that could not be loaded, remembered at most (so each is looked for once).
    static constexpr std::size_t kMaxFailed = 1024;

    void SetRoot(std::filesystem::path folder) { root = std::move(folder); }
    void SetMemoryLimit(std::size_t bytes) { memoryLimit = bytes; }
    std::size_t Memory() const { return memory; }
    // Entries, loaded or not.
    std::size_t Count() const { return textures.size(); }

    // One entry per distinct resolved path, loaded into canvas on first use;
    // a path that cannot be loaded is warned about once and drawn as a fallback.
    Texture* Get(const std::filesystem::path& texturePath, Canvas& canvas);
    // The same cache, looked up by a resolved path's UTF-8 text.
    Texture* GetByKey(std::string_view key, Canvas& canvas);
    std::filesystem::path Resolve(const std::filesystem::path& texturePath) const;

private:
    Texture* Load(std::string key, const std::filesystem::path& path, Canvas& canvas);
    // Marks a cached texture used now, decoding it again if it was released.
    Texture* Use(Texture* texture, Canvas& canvas);
    // Releases least recently used textures other than keep until within budget.
    void KeepWithinBudget(const Texture* keep, Canvas& canvas);

    std::filesystem::path root;
    std::unordered_map<std::string, std::unique_ptr<Texture>, StringHash, std::equal_to<>> textures;
    NameWarnings missing{"textures are missing or could not be loaded"};
    std::size_t failed = 0;  // entries of textures that failed, at most kMaxFailed
    std::size_t memoryLimit = kDefaultMemory;
    std::size_t memory = 0;  // decoded bytes of the loaded textures
    std::uint64_t uses = 0;
};

}  // namespace Quorvane
