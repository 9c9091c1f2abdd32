#include "render/software/BandedCanvas.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <tuple>
#include <system_error>

#include "core/Log.h"

namespace Quorvane {
namespace {

constexpr int kMaxThreads = 16;
// Bands per drawing thread, each of at least this many rows.
constexpr std::int32_t kBandsPerThread = 4;
constexpr std::int32_t kMinBandRows = 16;
// The glyph coverage one frame may record: this many times the canvas, and at
// least kMinMaskBytes (so a tiny canvas still shows a screenful of text).
constexpr std::size_t kMaskScreens = 16;
constexpr std::size_t kMinMaskBytes = 16u * 1024u * 1024u;

int DefaultThreads() {
    if (const char* text = std::getenv("QUORVANE_RENDER_THREADS"); text != nullptr && *text != '\0') {
        return std::clamp(std::atoi(text), 1, kMaxThreads);
    }
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
}

std::atomic<int> renderThreads{0};  // 0: not chosen yet

// Canvas rows a command can touch: [first, last] widened by a pixel each way,
// saturated; anything not finite may touch every row.
std::pair<std::int32_t, std::int32_t> RowBound(double top, double bottom) {
    if (!std::isfinite(top) || !std::isfinite(bottom)) return {INT32_MIN, INT32_MAX};
    const auto clamp = [](double row) { return static_cast<std::int32_t>(std::clamp(row, -2147483648.0, 2147483647.0)); };
    return {clamp(std::floor(std::min(top, bottom)) - 1), clamp(std::ceil(std::max(top, bottom)) + 1)};
}

}  // namespace

void SetRenderThreads(int threads) { renderThreads = std::clamp(threads, 1, kMaxThreads); }

int RenderThreads() {
    if (renderThreads.load() == 0) renderThreads = DefaultThreads();
    return renderThreads.load();
}

std::unique_ptr<Canvas> CreateSoftwareCanvas() {
    const int threads = RenderThreads();
    if (threads <= 1) return std::make_unique<SoftwareCanvas>();
    return std::make_unique<BandedCanvas>(threads);
}

BandedCanvas::BandedCanvas(int threadCount) : helpers(static_cast<std::size_t>(std::max(threadCount, 2) - 1)) {
    threads.reserve(helpers.size());
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        try {
            threads.emplace_back([this, i] { Work(i); });
        } catch (const std::system_error&) {
            // No more threads to be had: the bands that have one are drawn, the
            // rest of the rows fall to the calling thread's band.
            helpers.resize(threads.size());
            break;
        }
    }
}

BandedCanvas::~BandedCanvas() {
    Finish();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
    if (lead.joinable()) lead.join();
}

void BandedCanvas::Resize(std::int32_t width, std::int32_t height) {
    Flush();
    canvas.Resize(width, height);
}

void BandedCanvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) {
    Command& c = recording.commands.emplace_back();
    c.kind = Kind::Fill;
    std::tie(c.firstRow, c.lastRow) = RowBound(top, bottom);
    c.left = left, c.top = top, c.right = right, c.bottom = bottom, c.color = color;
}

void BandedCanvas::OutlineRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) {
    Command& c = recording.commands.emplace_back();
    c.kind = Kind::Outline;
    std::tie(c.firstRow, c.lastRow) = RowBound(top, bottom);
    c.left = left, c.top = top, c.right = right, c.bottom = bottom, c.color = color;
}

void BandedCanvas::BlendRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, ColorA color) {
    Command& c = recording.commands.emplace_back();
    c.kind = Kind::Blend;
    std::tie(c.firstRow, c.lastRow) = RowBound(top, bottom);
    c.left = left, c.top = top, c.right = right, c.bottom = bottom, c.colorA = color;
}

void BandedCanvas::DrawImage(const CanvasImage& image, float x, float y, float width, float height, bool flipX, bool flipY) {
    Command& c = recording.commands.emplace_back();
    c.kind = Kind::Image;
    std::tie(c.firstRow, c.lastRow) = RowBound(y, static_cast<double>(y) + height);
    c.image = &image;
    c.x = x, c.y = y, c.width = width, c.height = height, c.flipX = flipX, c.flipY = flipY;
}

void BandedCanvas::DrawImageEx(const CanvasImage& image, const ImageDraw& draw) {
    Command& c = recording.commands.emplace_back();
    c.kind = Kind::ImageEx;
    c.image = &image;
    // Without a bound every band would replay every turned sprite, paying for its
    // turn and edges once per band. A turn about the origin keeps each corner at
    // its distance from it, so that distance bounds the rows without any trig.
    if (draw.rotation == 0.0f) {
        std::tie(c.firstRow, c.lastRow) = RowBound(draw.y, static_cast<double>(draw.y) + draw.height);
    } else {
        const double left = static_cast<double>(draw.x) - draw.originX, right = left + draw.width;
        const double top = static_cast<double>(draw.y) - draw.originY, bottom = top + draw.height;
        const double reach = std::sqrt(std::max(left * left, right * right) + std::max(top * top, bottom * bottom));
        std::tie(c.firstRow, c.lastRow) = RowBound(draw.originY - reach, draw.originY + reach);
    }
    c.extra = recording.draws.size();
    recording.draws.push_back(draw);
}

void BandedCanvas::BlendMask(const std::uint8_t* mask, std::int32_t stride, std::int32_t width, std::int32_t height,
                             std::int32_t x, std::int32_t y, ColorA color) {
    if (width <= 0 || height <= 0 || color.a == 0) return;
    // Only what lies on the canvas is copied: a glyph larger than the canvas, or
    // off it, costs no more to record than the pixels it can touch.
    const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, canvas.Width());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, canvas.Height());
    if (left >= right || top >= bottom) return;
    const auto clippedWidth = static_cast<std::int32_t>(right - left), clippedHeight = static_cast<std::int32_t>(bottom - top);
    std::vector<std::uint8_t>& masks = recording.masks;
    const std::size_t bytes = static_cast<std::size_t>(clippedWidth) * static_cast<std::size_t>(clippedHeight);
    // A frame records at most this much coverage (glyphs drawn over the whole
    // canvas many times over); past it, text is left out of the frame.
    const std::size_t budget = std::max(kMinMaskBytes, kMaskScreens * static_cast<std::size_t>(canvas.Width()) *
                                                           static_cast<std::size_t>(canvas.Height()));
    if (masks.size() + bytes > budget) {
        if (!reportedMaskBudget) {
            reportedMaskBudget = true;
            LogWarn("A frame drew more text than " + std::to_string(kMaskScreens) +
                    " times the window's area; the rest of that frame's text was left out.");
        }
        return;
    }
    mask += (top - y) * static_cast<std::int64_t>(stride) + (left - x);
    Command& c = recording.commands.emplace_back();
    c.kind = Kind::Mask;
    std::tie(c.firstRow, c.lastRow) = RowBound(static_cast<double>(top), static_cast<double>(bottom));
    c.left = static_cast<std::int32_t>(left), c.top = static_cast<std::int32_t>(top);
    c.right = clippedWidth, c.bottom = clippedHeight, c.colorA = color;
    c.extra = masks.size();
    masks.resize(masks.size() + bytes);
    for (std::int32_t row = 0; row < clippedHeight; ++row) {
        std::memcpy(masks.data() + c.extra + static_cast<std::size_t>(row) * clippedWidth,
                    mask + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(clippedWidth));
    }
}

std::unique_ptr<CanvasImage> BandedCanvas::LoadImage(const std::filesystem::path& path) {
    // Decoding touches nothing the bands use; an image the cache lets go of
    // meanwhile comes back through Retire.
    return canvas.LoadImage(path);
}

void BandedCanvas::Retire(std::unique_ptr<CanvasImage> image) {
    // Calls recorded so far, or being drawn, may name it: it goes with the
    // recorded calls, which are let go of only after they have been drawn.
    if (drawing || !recording.commands.empty()) recording.retired.push_back(std::move(image));
}

void BandedCanvas::Present(Window& window) {
    if (unshown) {
        // The frame drawn in the background; calls recorded since wait for theirs.
        Finish();
        unshown = false;
    } else {
        Flush();
    }
    canvas.Present(window);
}

PixelView BandedCanvas::Pixels() const {
    // Reading pixels is a point where the recorded calls must have been drawn.
    const_cast<BandedCanvas*>(this)->Flush();
    return canvas.Pixels();
}

void BandedCanvas::Replay(SoftwareCanvas& band, std::int32_t top, std::int32_t bottom) const {
    const std::vector<std::uint8_t>& masks = drawn.masks;
    for (const Command& c : drawn.commands) {
        if (c.lastRow < top || c.firstRow >= bottom) continue;
        switch (c.kind) {
            case Kind::Fill: band.FillRect(c.left, c.top, c.right, c.bottom, c.color); break;
            case Kind::Outline: band.OutlineRect(c.left, c.top, c.right, c.bottom, c.color); break;
            case Kind::Blend: band.BlendRect(c.left, c.top, c.right, c.bottom, c.colorA); break;
            case Kind::Image: band.DrawImage(*c.image, c.x, c.y, c.width, c.height, c.flipX, c.flipY); break;
            case Kind::ImageEx: band.DrawImageEx(*c.image, drawn.draws[c.extra]); break;
            case Kind::Mask:
                band.BlendMask(masks.data() + c.extra, c.right, c.right, c.bottom, c.left, c.top, c.colorA);
                break;
        }
    }
}

void BandedCanvas::StartBands(bool leadBand) {
    // More bands than threads, taken in turn: a thread whose bands were light takes
    // more, instead of waiting for one that drew a crowd of sprites.
    const std::int32_t height = canvas.Height();
    const auto threadCount = static_cast<std::int32_t>(helpers.size() + 1);
    const std::int32_t bands = std::clamp(height / kMinBandRows, 1, threadCount * kBandsPerThread);
    bandEdges.resize(static_cast<std::size_t>(bands) + 1);
    for (std::int32_t i = 0; i <= bands; ++i) {
        bandEdges[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(static_cast<std::int64_t>(height) * i / bands);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        nextBand = 0;
        pending = helpers.size() + (leadBand ? 1 : 0);
        ++generation;
        if (leadBand) ++leadGeneration;
    }
    wake.notify_all();
}

void BandedCanvas::DrawBands(SoftwareCanvas& worker) {
    const std::size_t bands = bandEdges.size() - 1;
    for (std::size_t band; (band = nextBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        const std::int32_t top = bandEdges[band], bottom = bandEdges[band + 1];
        if (&worker == &canvas) {
            canvas.SetBand(top, bottom);
        } else {
            worker.DrawInto(canvas, top, bottom);
        }
        Replay(worker, top, bottom);
    }
}

void BandedCanvas::Calls::Clear() {
    commands.clear();
    masks.clear();
    draws.clear();
    retired.clear();
}

void BandedCanvas::TakeRecorded() {
    // The calls drawn last are done with; their memory records the next frame.
    std::swap(recording, drawn);
    recording.Clear();
}

void BandedCanvas::Flush() {
    Finish();
    unshown = false;
    if (recording.commands.empty()) return;
    TakeRecorded();
    StartBands(false);
    DrawBands(canvas);
    drawing = true;
    Finish();
}

void BandedCanvas::StartDrawing() {
    Finish();
    if (recording.commands.empty()) return;
    if (!lead.joinable()) {
        try {
            lead = std::thread([this] { Work(helpers.size()); });
        } catch (const std::system_error&) {
            Flush();  // no thread to be had: drawn now, as Present would
            unshown = true;
            return;
        }
    }
    TakeRecorded();
    StartBands(true);
    drawing = true;
    unshown = true;
}

void BandedCanvas::Finish() {
    if (!drawing) return;
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
    }
    drawing = false;
    canvas.SetBand(0, INT32_MAX);
}

void BandedCanvas::Work(std::size_t index) {
    // The helper past the last draws band 0 into the canvas itself.
    const bool leadBand = index == helpers.size();
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            const std::uint64_t& counter = leadBand ? leadGeneration : generation;
            wake.wait(lock, [&] { return stopping || counter != seen; });
            if (stopping) return;
            seen = counter;
        }
        DrawBands(leadBand ? canvas : helpers[index]);
        {
            std::lock_guard<std::mutex> lock(mutex);
            --pending;
        }
        done.notify_one();
    }
}

}  // namespace Quorvane
