#pragma once
// The software canvas drawn by several threads in bands. Includes core, platform and render.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/software/SoftwareCanvas.h"

namespace Quorvane {

// The software canvas drawn by several threads. The frame's drawing calls are
// recorded in order; when the frame is presented (or its pixels are read) the
// rows are cut into bands, which the threads take in turn, each replaying the
// calls that reach its band. A band's pixels are exactly those the
// single-threaded canvas gives, since each call treats every row on its own.
// Recording reuses its memory: a steady frame allocates nothing.
class BandedCanvas final : public Canvas {
public:
    explicit BandedCanvas(int threads);
    ~BandedCanvas() override;
    BandedCanvas(const BandedCanvas&) = delete;
    BandedCanvas& operator=(const BandedCanvas&) = delete;

    void Resize(std::int32_t width, std::int32_t height) override;
    std::int32_t Width() const override { return canvas.Width(); }
    std::int32_t Height() const override { return canvas.Height(); }
    void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) override;
    void OutlineRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) override;
    void DrawImage(const CanvasImage& image, float x, float y, float width, float height, bool flipX, bool flipY) override;
    void BlendRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, ColorA color) override;
    void DrawImageEx(const CanvasImage& image, const ImageDraw& draw) override;
    void BlendMask(const std::uint8_t* mask, std::int32_t stride, std::int32_t width, std::int32_t height, std::int32_t x,
                   std::int32_t y, ColorA color) override;
    std::unique_ptr<CanvasImage> LoadImage(const std::filesystem::path& path) override;
    std::unique_ptr<CanvasImage> ImageFromPixels(const PixelView& view) override { return canvas.ImageFromPixels(view); }
    void Present(Window& window) override;
    PixelView Pixels() const override;

    // The calls recorded so far are drawn on the worker threads while new ones
    // are recorded; the next Present shows that frame (and waits for it), not the
    // calls recorded meanwhile.
    void StartDrawing() override;
    void Retire(std::unique_ptr<CanvasImage> image) override;

    // Draws what was recorded; Present and Pixels do it themselves.
    void Flush();

private:
    enum class Kind : std::uint8_t { Fill, Outline, Image, Blend, ImageEx, Mask };
    // A frame holds tens of thousands of these, each read by every band: small,
    // with the rows it may touch so a band passes over the others at once.
    struct Command {
        Kind kind;
        bool flipX = false, flipY = false;
        std::int32_t firstRow = INT32_MIN, lastRow = INT32_MAX;  // a bound, not the exact rows
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;   // rectangles; masks: x, y, width, height
        Color color;
        ColorA colorA;
        const CanvasImage* image = nullptr;
        float x = 0, y = 0, width = 0, height = 0;
        std::size_t extra = 0;  // masks: offset into masks (rows packed); ImageEx: index into draws
    };

    // A frame's calls: recorded into one set while the other is drawn.
    struct Calls {
        std::vector<Command> commands;
        std::vector<std::uint8_t> masks;  // glyph coverage copied at record time: atlases may move
        std::vector<ImageDraw> draws;     // the ImageEx commands' draws
        // Images the texture cache let go of while these calls were recorded:
        // kept until the calls, and those drawn before them, are done.
        std::vector<std::unique_ptr<CanvasImage>> retired;
        void Clear();
    };

    void Replay(SoftwareCanvas& band, std::int32_t top, std::int32_t bottom) const;
    // The recorded calls become the ones to draw.
    void TakeRecorded();
    void Work(std::size_t index);
    // Draws bands not yet taken until none is left; worker is the canvas itself
    // or a helper's.
    void DrawBands(SoftwareCanvas& worker);
    // Cuts the rows into bands and wakes the helpers (and the lead thread, which
    // draws for StartDrawing where the caller would for Flush).
    void StartBands(bool lead);
    // Waits for the bands at work, if any; their calls stay until TakeRecorded.
    void Finish();

    SoftwareCanvas canvas;                // owns the pixels; the caller or the lead thread draws with it
    std::vector<SoftwareCanvas> helpers;  // one per helper thread, each with its own scratch
    Calls recording;                      // calls made since the last drawing started
    Calls drawn;                          // the calls being drawn, or drawn last
    std::vector<std::int32_t> bandEdges;  // band i draws rows [bandEdges[i], bandEdges[i + 1])
    std::atomic<std::size_t> nextBand{0};  // the next band a thread takes
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::uint64_t generation = 0;
    std::uint64_t leadGeneration = 0;  // advanced when the lead thread draws too
    std::size_t pending = 0;
    bool stopping = false;
    bool drawing = false;  // bands may still be at work
    bool unshown = false;  // StartDrawing's frame, not yet presented
    std::thread lead;      // draws bands for StartDrawing as the caller does for Flush; started on first use
    bool reportedMaskBudget = false;  // a frame's text went past what a frame records
};

// Render threads for CreateSoftwareCanvas: 1 draws on the calling thread alone.
// The default is QUORVANE_RENDER_THREADS when set, else the hardware threads (at most 4).
void SetRenderThreads(int threads);
int RenderThreads();

}  // namespace Quorvane
