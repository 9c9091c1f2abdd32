#pragma once
// The renderer's texture cache: one decoded image per resolved path, kept within
// a memory budget. Includes core and render only.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Log.h"
#include "core/StringHash.h"
#include "render/Canvas.h"
#include "render/Texture.h"

namespace Quorvane {

// Decodes images on a thread of its own, one at a time, in the order asked.
class DecodeWorker {
public:
    DecodeWorker() = default;
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;
    // Jobs not yet started are dropped; the one running is finished.
    ~DecodeWorker();
    std::future<std::unique_ptr<CanvasImage>> Decode(Canvas& canvas, std::filesystem::path path);

private:
    void Run();
    std::mutex lock;
    std::condition_variable signal;
    std::vector<std::packaged_task<std::unique_ptr<CanvasImage>()>> jobs;
    bool stopping = false;
    std::thread thread;  // started with the first job
};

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
    // Starts decoding a texture on another thread, so that its first draw finds it
    // decoded (or waits only for the rest). A texture already cached is left as it
    // is; a missing file is warned about at once, as its draw would be.
    void Preload(const std::filesystem::path& texturePath, Canvas& canvas);

    // Told each key the first time it is asked for (under --watch, to watch its file).
    void SetFirstUseObserver(std::function<void(const std::string& key)> observer) { onFirstUse = std::move(observer); }
    // The file behind key was edited: it is decoded now and drawn from the next
    // frame on. False, with the reason in problem, when the new file is incomplete
    // or does not decode; the old image stays. A key not in the cache is nothing to do.
    bool Reload(std::string_view key, Canvas& canvas, std::string& problem);

private:
    // The cache key of a path, and the resolved path it stands for (in resolved
    // when texturePath is relative).
    std::string_view Key(const std::filesystem::path& texturePath, std::filesystem::path& resolved, std::string& scratch,
                         const std::filesystem::path*& lookup) const;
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
    std::function<void(const std::string&)> onFirstUse;
    DecodeWorker decoder;  // last: stopped before the textures its jobs fill go
};

}  // namespace Quorvane
