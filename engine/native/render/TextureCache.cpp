#include "render/TextureCache.h"

#include <type_traits>
#include <utility>

#include "core/Files.h"
#include "core/Log.h"

namespace Quorvane {
namespace {

// The UTF-8 text of a path without a copy where paths are narrow already.
template <typename Path>
std::string_view PathKey(const Path& path, std::string& scratch) {
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return path.native();
    } else {
        scratch = PathToString(path);
        return scratch;
    }
}

}  // namespace

std::filesystem::path TextureCache::Resolve(const std::filesystem::path& texturePath) const {
    if (texturePath.is_absolute()) return texturePath;
    if (root.empty()) return std::filesystem::current_path() / texturePath;
    return root / texturePath;
}

Texture* TextureCache::Get(const std::filesystem::path& texturePath, Canvas& canvas) {
    std::string scratch;
    // Sprite paths arrive absolute, so the steady path is one hash lookup on the
    // path's own text, without building a new path or string.
    std::filesystem::path resolved;
    const std::filesystem::path* lookup = &texturePath;
    if (!texturePath.is_absolute()) {
        resolved = Resolve(texturePath);
        lookup = &resolved;
    }
    const std::string_view key = PathKey(*lookup, scratch);
    if (const auto found = textures.find(key); found != textures.end()) return Use(found->second.get(), canvas);
    return Load(std::string(key), *lookup, canvas);
}

Texture* TextureCache::GetByKey(std::string_view key, Canvas& canvas) {
    if (const auto found = textures.find(key); found != textures.end()) return Use(found->second.get(), canvas);
    std::string keyText(key);
    const std::filesystem::path path = std::filesystem::u8path(keyText);
    return Load(std::move(keyText), path, canvas);
}

Texture* TextureCache::Load(std::string keyText, const std::filesystem::path& path, Canvas& canvas) {
    auto texture = std::make_unique<Texture>(path);
    // A failure is described (with its likely fix) only when it will be warned about.
    std::string problem;
    const bool ok = texture->Load(canvas, missing.WouldWarn(keyText) ? &problem : nullptr);
    if (!ok) {
        if (!problem.empty()) missing.Warn(keyText, problem + "; a rectangle in the sprite's colour is drawn instead.");
        // Textures that failed are let go of past a bound, so a host inventing
        // names cannot grow the cache; one named again is looked for again.
        if (++failed > kMaxFailed) {
            std::erase_if(textures, [](const auto& entry) { return !entry.second->IsLoaded() && !entry.second->IsReleased(); });
            failed = 1;
        }
    }
    Texture* result = textures.emplace(std::move(keyText), std::move(texture)).first->second.get();
    result->lastUse = ++uses;
    if (ok) {
        memory += result->DecodedBytes();
        KeepWithinBudget(result, canvas);
    }
    return result;
}

Texture* TextureCache::Use(Texture* texture, Canvas& canvas) {
    texture->lastUse = ++uses;
    if (texture->IsReleased() && texture->Load(canvas)) {
        memory += texture->DecodedBytes();
        KeepWithinBudget(texture, canvas);
    }
    return texture;
}

void TextureCache::KeepWithinBudget(const Texture* keep, Canvas& canvas) {
    while (memory > memoryLimit) {
        Texture* oldest = nullptr;
        for (auto& [key, texture] : textures) {
            if (texture.get() == keep || !texture->IsLoaded()) continue;
            if (oldest == nullptr || texture->lastUse < oldest->lastUse) oldest = texture.get();
        }
        if (oldest == nullptr) return;
        memory -= oldest->DecodedBytes();
        canvas.Retire(oldest->Release());
    }
}

}  // namespace Quorvane
