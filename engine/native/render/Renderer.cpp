/*
 * Draws one frame onto the canvas in a fixed order. BeginFrame sizes and clears the canvas.
 * DrawSnapshot takes the list's camera, sorts the extended drawables by a packed 64-bit key, and
 * runs them around the base rectangles, sprites and debug outlines. Every world-space call reads
 * the camera stored by SetCamera, and the scratch vectors are member fields so a steady frame
 * reuses their capacity. Most methods use the canvas without a null check, so Initialize must
 * succeed before any of them, and BeginFrame comes before drawing.
 */
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/Files.h"
#include "core/Log.h"

namespace Quorvane {
namespace {

// The key holds the arrival index in bits 0–29, the biased layer in bits 30–61 and the space from
// bit 62 up. The arrival index must therefore stay below 2^30, or it would spill into the layer
// bits.
constexpr std::uint64_t kArrivalBits = 30;
// DrawSnapshot orders and draws only the first kMaxDrawables items of a list; any items beyond
// that are not drawn.
constexpr std::size_t kMaxDrawables = std::size_t{1} << kArrivalBits;

std::uint64_t OrderKey(const DrawItem& item, std::size_t arrival) {
    // Flipping the sign bit maps INT32_MIN..INT32_MAX onto 0..UINT32_MAX in the same order. For
    // example, layer -1 becomes 0x7FFFFFFF and layer 0 becomes 0x80000000. Screen (1) at bit 62
    // puts every screen item after every world item, and the unique arrival index makes a plain
    // sort keep arrival order within a layer.
    const std::uint64_t layer = static_cast<std::uint32_t>(item.layer) ^ 0x80000000u;  // sorts as signed
    return (std::uint64_t{static_cast<std::uint8_t>(item.space)} << 62) | (layer << kArrivalBits) | arrival;
}
bool KeyIsWorld(std::uint64_t key) { return (key >> 62) == 0; }
// This undoes the bias of OrderKey. The uint32 cast drops the space bits, which sit above bit 31
// once the key is shifted.
std::int32_t KeyLayer(std::uint64_t key) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> kArrivalBits) ^ 0x80000000u);
}
std::size_t KeyArrival(std::uint64_t key) { return key & ((std::uint64_t{1} << kArrivalBits) - 1); }

// roundf (halves away from zero) without the library call it is compiled to,
// which cost a few percent of a busy frame: below 2^23 the cut to an int is exact
// and so is the fraction left over; larger values, infinities and NaN are whole
// already or stay what they are.
float RoundHalfAway(float value) {
    // Written as a negated comparison so that NaN fails the test and is returned as is. 8388608 is
    // 2^23, the point above which every float is whole.
    if (!(std::fabs(value) < 8388608.0f)) return value;
    // The cast cuts towards zero. For 2.5, whole is 2 and fraction is 0.5, giving 3. For -2.5,
    // whole is -2 and fraction is -0.5, giving -3. copysign keeps the sign of inputs such as -0.3,
    // so they give -0.0 rather than +0.0.
    float whole = static_cast<float>(static_cast<std::int32_t>(value));
    const float fraction = value - whole;
    if (fraction >= 0.5f) whole += 1.0f;
    if (fraction <= -0.5f) whole -= 1.0f;
    return std::copysign(whole, value);
}

// Source rectangles are whole texels; a float beyond the int range saturates.
std::int32_t RoundToInt(float value) { return TruncToInt(RoundHalfAway(value)); }

}  // namespace

std::int32_t TruncToInt(float value) {
    // The range checks must come before the cast, because converting an out-of-range float to
    // int32 is undefined behaviour. 2147483648.0f is exactly 2^31.
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Fails only on a null canvas. The window is kept as a pointer and used again by BeginFrame,
// Present and ScaleFrameToWindow, so it must outlive this renderer.
bool Renderer::Initialize(Window& target, std::unique_ptr<Canvas> backend) {
    window = &target;
    canvas = std::move(backend);
    return canvas != nullptr;
}

void Renderer::BeginFrame(Color background) {
    // A fixed frame size, when one is set, overrides the window size. Negative sizes become 0
    // before the resize.
    const ClientSize size = frameSize ? *frameSize : window->GetClientSize();
    canvas->Resize(std::max(size.width, 0), std::max(size.height, 0));
    canvas->FillRect(0, 0, canvas->Width(), canvas->Height(), background);
}

void Renderer::SetCamera(const CameraState& state) {
    camera = state;
    // A zoom of 0.01 or less, including 0 and negative values, falls back to 1. This keeps
    // IsVisible from dividing by zero and keeps scaled sizes from turning over.
    if (camera.zoom <= 0.01f) camera.zoom = 1.0f;
}

float Renderer::WorldToScreenX(float x) const {
    const float screen = (x - camera.x) * camera.zoom;
    // With pixelPerfect on, positions snap to whole pixels. For example, camera.x 10, zoom 2 and x
    // 15.3 give 10.6, which snaps to 11. Sizes are not snapped.
    return pixelPerfect ? RoundHalfAway(screen) : screen;
}

float Renderer::WorldToScreenY(float y) const {
    const float screen = (y - camera.y) * camera.zoom;
    return pixelPerfect ? RoundHalfAway(screen) : screen;
}

bool Renderer::IsVisible(float x, float y, float width, float height) const {
    // Tests whether the world rectangle overlaps the view, which spans viewWidth/zoom world units
    // (640 for 1280 at zoom 2). The comparisons are strict, so a rectangle that only touches the
    // view edge is culled.
    return x < camera.x + camera.viewWidth / camera.zoom && x + width > camera.x &&
           y < camera.y + camera.viewHeight / camera.zoom && y + height > camera.y;
}

Renderer::ScreenRect Renderer::ToScreen(float x, float y, float width, float height) const {
    const float sx = WorldToScreenX(x);
    const float sy = WorldToScreenY(y);
    const float sw = width * camera.zoom;
    const float sh = height * camera.zoom;
    // The far edge is the snapped corner plus the unsnapped scaled size, and each edge is
    // truncated on its own.
    return {TruncToInt(sx), TruncToInt(sy), TruncToInt(sx + sw), TruncToInt(sy + sh)};
}

void Renderer::DrawFilledRect(float x, float y, float width, float height, Color color) {
    if (!IsVisible(x, y, width, height)) return;
    const ScreenRect rect = ToScreen(x, y, width, height);
    canvas->FillRect(rect.left, rect.top, rect.right, rect.bottom, color);
}

void Renderer::DrawOutlinedRect(float x, float y, float width, float height, Color color) {
    if (!IsVisible(x, y, width, height)) return;
    const ScreenRect rect = ToScreen(x, y, width, height);
    canvas->OutlineRect(rect.left, rect.top, rect.right, rect.bottom, color);
}

void Renderer::DrawRects(const std::vector<RectCommand>& rects) {
    for (const RectCommand& rect : rects) DrawFilledRect(rect.x, rect.y, rect.width, rect.height, rect.color);
}

void Renderer::DrawDebugRects(const std::vector<DebugRectCommand>& rects) {
    for (const DebugRectCommand& rect : rects) DrawOutlinedRect(rect.x, rect.y, rect.width, rect.height, rect.color);
}

void Renderer::DrawSprites(const std::vector<SpriteCommand>& sprites) {
    // Byte order of the UTF-8 path decides which sprite lies on top (ties in no set
    // order). A frame names few distinct paths, shared by pointer: those are sorted
    // once each and the sprites placed by a counting sort, with no string compare
    // per pair of sprites. Many distinct paths take a plain sort instead.
    constexpr std::size_t kMaxRanked = 64;
    sorted.resize(sprites.size());
    pathRanks.clear();
    spriteRanks.resize(sprites.size());
    bool ranked = true;
    // The loop stops as soon as ranked turns false. Runs of sprites sharing one SharedPath pointer
    // reuse the previous rank without a search.
    for (std::size_t i = 0; i < sprites.size() && ranked; ++i) {
        const void* identity = sprites[i].texturePath.Identity();
        if (i > 0 && identity == sprites[i - 1].texturePath.Identity()) {
            spriteRanks[i] = spriteRanks[i - 1];
            continue;
        }
        std::size_t k = 0;
        while (k < pathRanks.size() && pathRanks[k].path->Identity() != identity) ++k;
        if (k == pathRanks.size()) {
            // A 65th distinct path switches to the plain sort. The push is harmless, since the
            // ranks are no longer used.
            if (pathRanks.size() == kMaxRanked) ranked = false;
            pathRanks.push_back({&sprites[i].texturePath, 0});
        }
        spriteRanks[i] = static_cast<std::uint32_t>(k);
    }
    if (ranked) {
        rankOrder.resize(pathRanks.size());
        for (std::size_t k = 0; k < rankOrder.size(); ++k) rankOrder[k] = static_cast<std::uint32_t>(k);
        std::sort(rankOrder.begin(), rankOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
            return pathRanks[a].path->Text() < pathRanks[b].path->Text();
        });
        // Each rank's start holds its sprite count first. The loop below turns the counts into an
        // exclusive prefix sum in path-text order.
        for (const std::uint32_t rank : spriteRanks) ++pathRanks[rank].start;  // counts first
        std::uint32_t start = 0;
        // For example, suppose rank 0 ("b.png") has 3 sprites and rank 1 ("a.png") has 2.
        // rankOrder is then [1, 0], rank 1 starts at 0 and rank 0 starts at 2.
        for (const std::uint32_t k : rankOrder) {
            const std::uint32_t count = pathRanks[k].start;
            pathRanks[k].start = start;
            start += count;
        }
        // Each placement moves its rank's start forward, so sprites of one path keep their arrival
        // order.
        for (std::size_t i = 0; i < sprites.size(); ++i) sorted[pathRanks[spriteRanks[i]].start++] = &sprites[i];
    } else {
        for (std::size_t i = 0; i < sprites.size(); ++i) sorted[i] = &sprites[i];
        // Sprites with the same pointer compare equal without a string compare. std::sort is not
        // stable, so their order among themselves is unspecified.
        std::sort(sorted.begin(), sorted.end(), [](const SpriteCommand* a, const SpriteCommand* b) {
            if (a->texturePath.Identity() == b->texturePath.Identity()) return false;
            return a->texturePath.Text() < b->texturePath.Text();
        });
    }

    // Sorted, a texture's sprites come in one run: one cache lookup per run.
    const void* lastPath = nullptr;
    const Texture* lastTexture = nullptr;
    for (const SpriteCommand* sprite : sorted) {
        // A null identity always forces a new lookup, as does the first sprite. GetTexture must
        // return non-null, because DrawSprite dereferences the result.
        if (lastTexture == nullptr || sprite->texturePath.Identity() != lastPath || lastPath == nullptr) {
            lastTexture = GetTexture(sprite->texturePath);
            lastPath = sprite->texturePath.Identity();
        }
        DrawSprite(*sprite, lastTexture);
    }
}

void Renderer::DrawSprite(const SpriteCommand& sprite) { DrawSprite(sprite, GetTexture(sprite.texturePath)); }

void Renderer::DrawSprite(const SpriteCommand& sprite, const Texture* texture) {
    // An unloaded texture draws its rectangle in the sprite colour instead. DrawFilledRect does
    // its own culling.
    if (!texture->IsLoaded()) {
        DrawFilledRect(sprite.x, sprite.y, sprite.width, sprite.height, sprite.color);
        return;
    }
    if (!IsVisible(sprite.x, sprite.y, sprite.width, sprite.height)) return;
    const float sx = WorldToScreenX(sprite.x);
    const float sy = WorldToScreenY(sprite.y);
    canvas->DrawImage(*texture->GetImage(), sx, sy, sprite.width * camera.zoom, sprite.height * camera.zoom,
                      sprite.flipX, sprite.flipY);
}

void Renderer::DrawSnapshot(const DrawList& list) {
    SetCamera(list.camera);
    // A list longer than kMaxDrawables draws only its first kMaxDrawables items.
    const std::size_t count = std::min(list.items.size(), kMaxDrawables);
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = OrderKey(list.items[i], i);
    std::sort(order.begin(), order.end());
    std::size_t next = 0;
    // next is shared by all three calls. Each phase resumes where the previous one stopped and
    // draws keys until its condition first fails.
    const auto drawWhile = [&](auto&& condition) {
        for (; next < order.size() && condition(order[next]); ++next) {
            DrawDrawable(list, list.items[KeyArrival(order[next])]);
        }
    };
    // For example, take items at world layer -2, world layer 0 and screen layer -5. This phase
    // draws the -2 item, the second phase the layer 0 item, and the last phase the screen item.
    drawWhile([](std::uint64_t key) { return KeyIsWorld(key) && KeyLayer(key) < 0; });
    DrawRects(list.rects);
    DrawSprites(list.sprites);
    drawWhile([](std::uint64_t key) { return KeyIsWorld(key); });
    DrawDebugRects(list.debugRects);
    drawWhile([](std::uint64_t) { return true; });
}

Renderer::ScreenRect Renderer::ToScreenSpace(const DrawItem& item) const {
    if (item.space == DrawSpace::World) return ToScreen(item.x, item.y, item.width, item.height);
    // Screen items skip the camera and pixel snapping and are only truncated.
    return {TruncToInt(item.x), TruncToInt(item.y), TruncToInt(item.x + item.width), TruncToInt(item.y + item.height)};
}

void Renderer::FillItemRect(ScreenRect rect, ColorA color) {
    canvas->BlendRect(rect.left, rect.top, rect.right, rect.bottom, color);
}

void Renderer::OutlineItemRect(ScreenRect rect, ColorA color) {
    // An opaque colour uses the canvas's own outline. Any other alpha, including 0, goes through
    // BlendRect.
    if (color.a == 255) {
        canvas->OutlineRect(rect.left, rect.top, rect.right, rect.bottom, Color{color.r, color.g, color.b});
        return;
    }
    // The same 2-pixel outline as the opaque one, cut into four strips that do not
    // overlap, so no pixel is blended twice.
    const std::int64_t l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
    const std::int64_t t = std::min(rect.top, rect.bottom), b = std::max(rect.top, rect.bottom);
    if (l == r || t == b) return;
    const auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    // For l=10, r=20, t=10, b=20 the strips are: top (9,9)-(20,11), bottom (9,18)-(20,20), left
    // (9,11)-(11,18) and right (18,11)-(20,18). With a height of 1, innerTop equals innerBottom,
    // so the bottom and side strips come out empty.
    const std::int64_t innerTop = std::min(t + 1, b), innerBottom = std::max(b - 2, innerTop);
    canvas->BlendRect(clamp(l - 1), clamp(t - 1), clamp(r), clamp(innerTop), color);
    canvas->BlendRect(clamp(l - 1), clamp(innerBottom), clamp(r), clamp(b), color);
    const std::int64_t leftEnd = std::min(l + 1, r), rightStart = std::max(r - 2, leftEnd);
    canvas->BlendRect(clamp(l - 1), clamp(innerTop), clamp(leftEnd), clamp(innerBottom), color);
    canvas->BlendRect(clamp(rightStart), clamp(innerTop), clamp(r), clamp(innerBottom), color);
}

void Renderer::DrawDrawable(const DrawList& list, const DrawItem& item) {
    const bool world = item.space == DrawSpace::World;
    switch (item.kind) {
        case DrawKind::Rect:
            // Only world rectangles are culled. Screen ones go straight to the canvas.
            if (world && !IsVisible(item.x, item.y, item.width, item.height)) return;
            FillItemRect(ToScreenSpace(item), item.color);
            return;
        case DrawKind::DebugRect:
            if (world && !IsVisible(item.x, item.y, item.width, item.height)) return;
            OutlineItemRect(ToScreenSpace(item), item.color);
            return;
        case DrawKind::Sprite:
            DrawItemSprite(list, item);
            return;
        case DrawKind::Text: {
            // World text scales its size by the zoom. A size of 0 from EffectiveTextSize, or a
            // non-finite position, draws nothing.
            const float size = EffectiveTextSize(world ? item.width * camera.zoom : item.width);
            if (size == 0.0f || !std::isfinite(item.x) || !std::isfinite(item.y)) return;
            const float x = world ? WorldToScreenX(item.x) : item.x;
            const float y = world ? WorldToScreenY(item.y) : item.y;
            DrawTextAt(fonts.Get(list.String(item.path)), list.String(item.text), x, y, size, item.color, item.align);
            return;
        }
    }
}

void Renderer::DrawItemSprite(const DrawList& list, const DrawItem& item) {
    const bool world = item.space == DrawSpace::World;
    Texture* texture = GetTextureByKey(list.String(item.path));
    // A missing texture falls back before the rotation check, so even a sprite with a non-finite
    // rotation shows its rectangle.
    if (!texture->IsLoaded()) {
        // A missing texture shows as its rectangle in the tint colour, unturned.
        if (world && !IsVisible(item.x, item.y, item.width, item.height)) return;
        FillItemRect(ToScreenSpace(item), item.color);
        return;
    }
    if (!std::isfinite(item.rotation)) return;
    // The pivot is relative to x, y in world units, and defaults to the centre.
    const float originX = item.hasOrigin ? item.originX : item.width * 0.5f;
    const float originY = item.hasOrigin ? item.originY : item.height * 0.5f;
    if (world) {
        // Cull the turned rectangle by its bounding box in world units.
        const double c = std::abs(std::cos(double{item.rotation})), s = std::abs(std::sin(double{item.rotation}));
        const double w = item.width, h = item.height;
        const double cx = item.x + originX, cy = item.y + originY;
        const double dx = w * 0.5 - originX, dy = h * 0.5 - originY;  // centre relative to the pivot
        const double centreX = cx + std::cos(double{item.rotation}) * dx - std::sin(double{item.rotation}) * dy;
        const double centreY = cy + std::sin(double{item.rotation}) * dx + std::cos(double{item.rotation}) * dy;
        const double halfW = (w * c + h * s) * 0.5, halfH = (w * s + h * c) * 0.5;
        if (!IsVisible(static_cast<float>(centreX - halfW), static_cast<float>(centreY - halfH),
                       static_cast<float>(2 * halfW), static_cast<float>(2 * halfH))) {
            return;
        }
    }
    const CanvasImage& image = *texture->GetImage();
    ImageDraw draw;
    // Source values are rounded to whole texels. Without a source rectangle, the whole image is
    // used.
    if (item.hasSource) {
        draw.sourceX = RoundToInt(item.sourceX);
        draw.sourceY = RoundToInt(item.sourceY);
        draw.sourceWidth = RoundToInt(item.sourceWidth);
        draw.sourceHeight = RoundToInt(item.sourceHeight);
    } else {
        draw.sourceWidth = image.Width();
        draw.sourceHeight = image.Height();
    }
    // Screen sprites keep their float position and size unscaled. The origin is converted into
    // canvas pixels measured from the drawn corner.
    const float zoom = world ? camera.zoom : 1.0f;
    draw.x = world ? WorldToScreenX(item.x) : item.x;
    draw.y = world ? WorldToScreenY(item.y) : item.y;
    draw.width = item.width * zoom;
    draw.height = item.height * zoom;
    draw.originX = draw.x + originX * zoom;
    draw.originY = draw.y + originY * zoom;
    draw.rotation = item.rotation;
    draw.flipX = item.flipX;
    draw.flipY = item.flipY;
    draw.smooth = item.smooth;
    draw.tint = item.color;
    canvas->DrawImageEx(image, draw);
}

void Renderer::DrawTextAt(const Font& font, std::string_view text, float x, float y, float size, ColorA color,
                          TextAlign align) {
    // Fully transparent text returns before any measuring or rasterising.
    if (color.a == 0) return;
    const float scale = font.ScaleForPixelSize(size);
    const float lineHeight = LineHeight(font, size);
    const float ascent = static_cast<float>(font.Ascent()) * scale;
    MeasureLines(font, text, size, lineWidths);
    // Every glyph lies within the font's box: one wholly off the canvas is skipped
    // before it is rasterised (at a large size that costs more than the drawing).
    int boxLeft = 0, boxBottom = 0, boxRight = 0, boxTop = 0;
    stbtt_GetFontBoundingBox(&font.Info(), &boxLeft, &boxBottom, &boxRight, &boxTop);
    // These are the font's box scaled to pixels, widened by 2 pixels on each side. They are used
    // to cull glyphs that lie wholly off the canvas.
    const std::int32_t reachLeft = TruncToInt(std::floor(static_cast<float>(boxLeft) * scale)) - 2;
    const std::int32_t reachRight = TruncToInt(std::ceil(static_cast<float>(boxRight) * scale)) + 2;
    const std::int32_t reachUp = TruncToInt(std::ceil(static_cast<float>(boxTop) * scale)) + 2;
    const std::int32_t reachDown = TruncToInt(std::ceil(static_cast<float>(-boxBottom) * scale)) + 2;
    const std::int32_t canvasWidth = canvas->Width(), canvasHeight = canvas->Height();
    ForEachGlyph(font, text, size, [&](int glyphIndex, float penX, int line) {
        const float lineWidth = lineWidths[static_cast<std::size_t>(line)];
        const float start = align == TextAlign::Center ? x - lineWidth * 0.5f : align == TextAlign::Right ? x - lineWidth : x;
        // floor(v + 0.5) rounds the pen and the baseline to the nearest pixel.
        const std::int32_t pen = TruncToInt(std::floor(start + penX + 0.5f));
        const std::int32_t baseline = TruncToInt(std::floor(y + ascent + static_cast<float>(line) * lineHeight + 0.5f));
        // A glyph this far out is not visible, and the offsets added below
        // (glyph bearings, strokes: under 2^20) could overflow at the int limits.
        constexpr std::int32_t kFar = 1 << 30;
        if (pen < -kFar || pen > kFar || baseline < -kFar || baseline > kFar) return;
        // Glyph index 0 means the font has no glyph for the character. The box spans 15% to 85% of
        // the advance and is at least 2 pixels wide. Its top sits 0.7 × size above the baseline,
        // and its stroke is size/16 but at least 1 pixel; at size 32 the stroke is 2. The box is
        // drawn before the off-canvas test below.
        if (glyphIndex == 0) {
            // The font lacks the character: an outlined box in its advance.
            const float advance = static_cast<float>(font.Advance(0)) * scale;
            const std::int32_t left = TruncToInt(std::floor(start + penX + advance * 0.15f + 0.5f));
            const std::int32_t right = std::max(TruncToInt(std::floor(start + penX + advance * 0.85f + 0.5f)), left + 2);
            const std::int32_t top = TruncToInt(std::floor(y + ascent + static_cast<float>(line) * lineHeight - size * 0.7f + 0.5f));
            const std::int32_t stroke = std::max(1, TruncToInt(size / 16.0f));
            canvas->BlendRect(left, top, right, top + stroke, color);
            canvas->BlendRect(left, baseline - stroke, right, baseline, color);
            canvas->BlendRect(left, top + stroke, left + stroke, baseline - stroke, color);
            canvas->BlendRect(right - stroke, top + stroke, right, baseline - stroke, color);
            return;
        }
        if (pen + reachRight <= 0 || pen + reachLeft >= canvasWidth || baseline + reachDown <= 0 ||
            baseline - reachUp >= canvasHeight) {
            return;
        }
        const GlyphAtlas::Glyph& glyph = glyphs.Get(font, glyphIndex, scale);
        // A glyph with no pixels, such as a space, stops here after its atlas lookup.
        if (glyph.width == 0) return;
        // The glyph's mask starts at row glyph.y and column glyph.x of the shared atlas, and every
        // row is glyphs.Stride() bytes long.
        canvas->BlendMask(glyphs.Pixels() + static_cast<std::size_t>(glyph.y) * glyphs.Stride() + glyph.x, glyphs.Stride(),
                          glyph.width, glyph.height, pen + glyph.offsetX, baseline + glyph.offsetY, color);
    });
}

void Renderer::FillScreenRect(float x, float y, float width, float height, ColorA color) {
    // Built as a screen item so that it gets the same truncation as script screen rectangles.
    DrawItem item;
    item.space = DrawSpace::Screen;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    FillItemRect(ToScreenSpace(item), color);
}

void Renderer::DrawScreenText(std::string_view text, float x, float y, float size, ColorA color, TextAlign align,
                              std::string_view fontKey) {
    size = EffectiveTextSize(size);
    // Applies the same size and position checks as Text drawables.
    if (size == 0.0f || !std::isfinite(x) || !std::isfinite(y)) return;
    DrawTextAt(fonts.Get(fontKey), text, x, y, size, color, align);
}

TextSize Renderer::MeasureScreenText(std::string_view text, float size, std::string_view fontKey) {
    // The runtime's overlay measures its lines every frame: the widths reuse the renderer's buffer.
    return MeasureText(fonts.Get(fontKey), text, size, lineWidths);
}

void Renderer::StartDrawing() { canvas->StartDrawing(); }

void Renderer::Present() { canvas->Present(*window); }

// Safe before Initialize: without a canvas it returns an empty view.
PixelView Renderer::Pixels() const { return canvas ? canvas->Pixels() : PixelView{}; }

void Renderer::ScaleFrameToWindow(ScaleMode mode) {
    if (!canvas || window == nullptr) return;
    const ClientSize client = window->GetClientSize();
    const PixelView frame = canvas->Pixels();
    // Nothing happens for an empty window or when the sizes already match.
    if (client.width <= 0 || client.height <= 0 || (frame.width == client.width && frame.height == client.height)) return;
    // A copy: the frame's pixels go with the resize.
    std::unique_ptr<CanvasImage> picture = canvas->ImageFromPixels(frame);
    if (!picture) return;
    // The frame is drawn at the rectangle from ComputePresentRect. The rest of the window is
    // filled with black.
    const PresentRect target = ComputePresentRect(mode, frame.width, frame.height, client.width, client.height);
    canvas->Resize(client.width, client.height);
    canvas->FillRect(0, 0, client.width, client.height, Color{0, 0, 0});
    canvas->DrawImage(*picture, static_cast<float>(target.x), static_cast<float>(target.y), static_cast<float>(target.width),
                      static_cast<float>(target.height), false, false);
    // The copy is handed to the canvas through Retire rather than destroyed here.
    canvas->Retire(std::move(picture));
}

std::filesystem::path Renderer::ResolveTexturePath(const std::filesystem::path& texturePath) const {
    return textures.Resolve(texturePath);
}

// Both lookups need the canvas, so they must come after a successful Initialize.
Texture* Renderer::GetTexture(const std::filesystem::path& texturePath) { return textures.Get(texturePath, *canvas); }

Texture* Renderer::GetTextureByKey(std::string_view key) { return textures.GetByKey(key, *canvas); }

}  // namespace Quorvane
