#include "render/TextureCache.h"

#include <exception>
#include <type_traits>
#include <utility>

#include "core/Files.h"
#include "core/Log.h"
#include "render/codecs/ImageCodecs.h"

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

constexpr const char* kDrawnInstead = "; a rectangle in the sprite's colour is drawn instead.";

}  // namespace

DecodeWorker::~DecodeWorker() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    signal.notify_all();
    if (thread.joinable()) thread.join();
}

std::future<std::unique_ptr<CanvasImage>> DecodeWorker::Decode(Canvas& canvas, std::filesystem::path path) {
    // Whatever goes wrong in a decode is a texture that cannot be loaded, said on first use.
    std::packaged_task<std::unique_ptr<CanvasImage>()> job([&canvas, path = std::move(path)]() -> std::unique_ptr<CanvasImage> {
        try {
            return canvas.LoadImage(path);
        } catch (const std::exception&) {
            return nullptr;
        }
    });
    std::future<std::unique_ptr<CanvasImage>> result = job.get_future();
    {
        std::lock_guard guard(lock);
        jobs.push_back(std::move(job));
        if (!thread.joinable()) thread = std::thread([this] { Run(); });
    }
    signal.notify_one();
    return result;
}

void DecodeWorker::Run() {
    std::vector<std::packaged_task<std::unique_ptr<CanvasImage>()>> taken;
    for (;;) {
        {
            std::unique_lock guard(lock);
            signal.wait(guard, [this] { return stopping || !jobs.empty(); });
            if (stopping) return;
            std::swap(taken, jobs);
        }
        for (auto& job : taken) {
            job();
            std::lock_guard guard(lock);
            if (stopping) return;
        }
        taken.clear();
    }
}

std::filesystem::path TextureCache::Resolve(const std::filesystem::path& texturePath) const {
    if (texturePath.is_absolute()) return texturePath;
    if (root.empty()) return std::filesystem::current_path() / texturePath;
    return root / texturePath;
}

std::string_view TextureCache::Key(const std::filesystem::path& texturePath, std::filesystem::path& resolved,
                                   std::string& scratch, const std::filesystem::path*& lookup) const {
    // Sprite paths arrive absolute, so the steady path is one hash lookup on the
    // path's own text, without building a new path or string.
    lookup = &texturePath;
    if (!texturePath.is_absolute()) {
        resolved = Resolve(texturePath);
        lookup = &resolved;
    }
    return PathKey(*lookup, scratch);
}

Texture* TextureCache::Get(const std::filesystem::path& texturePath, Canvas& canvas) {
    std::string scratch;
    std::filesystem::path resolved;
    const std::filesystem::path* lookup = nullptr;
    const std::string_view key = Key(texturePath, resolved, scratch, lookup);
    if (const auto found = textures.find(key); found != textures.end()) return Use(found->second.get(), canvas);
    return Load(std::string(key), *lookup, canvas);
}

void TextureCache::Preload(const std::filesystem::path& texturePath, Canvas& canvas) {
    std::string scratch;
    std::filesystem::path resolved;
    const std::filesystem::path* lookup = nullptr;
    const std::string_view key = Key(texturePath, resolved, scratch, lookup);
    if (textures.find(key) != textures.end()) return;
    bool exists = true;
    try {
        exists = FileExists(*lookup);
    } catch (const std::exception&) {
        // Left to the decode, which says what is wrong.
    }
    if (!exists) {
        Load(std::string(key), *lookup, canvas);
        return;
    }
    std::string keyText(key);
    if (onFirstUse) onFirstUse(keyText);
    auto texture = std::make_unique<Texture>(*lookup);
    texture->DecodeAhead(decoder.Decode(canvas, *lookup));
    textures.emplace(std::move(keyText), std::move(texture));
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
        if (!problem.empty()) missing.Warn(keyText, problem + kDrawnInstead);
        // Textures that failed are let go of past a bound, so a host inventing
        // names cannot grow the cache; one named again is looked for again.
        if (++failed > kMaxFailed) {
            std::erase_if(textures, [](const auto& entry) { return !entry.second->IsLoaded() && !entry.second->IsReleased(); });
            failed = 1;
        }
    }
    if (onFirstUse) onFirstUse(keyText);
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
    if (texture->Decoding()) {
        // A preloaded texture's first use takes its image, waiting for the rest of
        // the decode if it is still running.
        const std::string key = PathToString(texture->Path());
        std::string problem;
        if (texture->Load(canvas, missing.WouldWarn(key) ? &problem : nullptr)) {
            memory += texture->DecodedBytes();
            KeepWithinBudget(texture, canvas);
        } else if (!problem.empty()) {
            missing.Warn(key, problem + kDrawnInstead);
        }
        return texture;
    }
    if (texture->IsReleased() && texture->Load(canvas)) {
        memory += texture->DecodedBytes();
        KeepWithinBudget(texture, canvas);
    }
    return texture;
}

bool TextureCache::Reload(std::string_view key, Canvas& canvas, std::string& problem) {
    const auto found = textures.find(key);
    if (found == textures.end()) return true;
    Texture& texture = *found->second;
    if (texture.Decoding()) Use(&texture, canvas);
    problem = ImageFileIncomplete(texture.Path());
    if (!problem.empty()) return false;
    std::unique_ptr<CanvasImage> image = canvas.LoadImage(texture.Path());
    if (image == nullptr) {
        const std::string limit = ImageLimitProblem(texture.Path());
        problem = limit.empty() ? "it is not an image this runtime can decode" : limit;
        return false;
    }
    // A texture that had failed is one failure fewer; its warning is not repeated.
    if (!texture.IsLoaded() && !texture.IsReleased() && failed > 0) --failed;
    memory -= texture.DecodedBytes();
    canvas.Retire(texture.Replace(std::move(image)));
    memory += texture.DecodedBytes();
    texture.lastUse = ++uses;
    KeepWithinBudget(&texture, canvas);
    return true;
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
