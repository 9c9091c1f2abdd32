using System.Numerics;
using Quorvane.Wire;

namespace Quorvane;

/// <summary>
/// What a frame draws, in world units under the camera; <see cref="Screen"/> draws in
/// window pixels. Order, bottom to top: world drawables of layers below 0; then the
/// calls without a layer or options (opaque <see cref="FillRect(RectF, Color, int)"/> at
/// layer 0 in call order, then <see cref="Sprite(string, RectF, Color, bool, bool)"/>
/// sorted by texture path); then the other world drawables of layer 0 and above, by
/// layer and within a layer in call order; then <see cref="DebugRect(RectF, Color)"/>
/// outlines; last everything drawn through <see cref="Screen"/>, by layer and call order.
/// </summary>
public sealed class Graphics
{
    private readonly DrawLines _world;
    private readonly FontLibrary _fonts;

    /// <param name="output">Where the lines go.</param>
    /// <param name="projectFolder">Base of font paths, for measuring.</param>
    /// <param name="pathIds">The runtime accepts short ids for texture paths ("paths" extension).</param>
    internal Graphics(LineWriter output, string? projectFolder = null, bool pathIds = false)
    {
        var paths = pathIds ? new PathIds(output) : null;
        _fonts = new FontLibrary(projectFolder);
        _world = new DrawLines(output, space: 0, paths);
        Screen = new ScreenGraphics(new DrawLines(output, space: 1, paths), _fonts);
    }

    /// <summary>Drawing in window pixels, unaffected by the camera: HUDs and menus.</summary>
    public ScreenGraphics Screen { get; }

    /// <summary>A filled rectangle in world units; a translucent colour blends over what lies below.</summary>
    public void FillRect(RectF rect, Color color, int layer = 0)
    {
        if (color.A == 255 && layer == 0) _world.BaseRect(rect, color);
        else _world.Rect(rect, color, layer);
    }

    /// <summary>A filled rectangle in world units.</summary>
    public void FillRect(float x, float y, float width, float height, Color color, int layer = 0) =>
        FillRect(new RectF(x, y, width, height), color, layer);

    /// <summary>
    /// An image stretched over <paramref name="rect"/>. <paramref name="texture"/> is a
    /// path relative to the project folder (or absolute); PNG, JPEG, BMP, GIF and TGA work.
    /// When the image cannot be loaded the runtime fills the rectangle with
    /// <paramref name="fallback"/> and says so once in its log. These sprites are ordered
    /// by texture path; use <see cref="Sprite(string, RectF, SpriteOptions)"/> for layers.
    /// </summary>
    /// <exception cref="ArgumentException">The path contains "|" or a line break.</exception>
    public void Sprite(string texture, RectF rect, Color fallback, bool flipX = false, bool flipY = false) =>
        _world.BaseSprite(texture, rect, fallback, flipX, flipY);

    /// <summary>An image with a source rectangle, rotation, tint, flips, layer and sampling.</summary>
    /// <exception cref="ArgumentException">The path contains "|" or a line break.</exception>
    public void Sprite(string texture, RectF rect, SpriteOptions options) => _world.Sprite(texture, rect, options);

    /// <summary>
    /// Text in world units: x is the left edge, centre or right edge of each line (see
    /// <paramref name="align"/>), y the top of the first line, <paramref name="size"/> the
    /// height of a line from ascent to descent. "\n" breaks lines. <paramref name="font"/> is
    /// a .ttf or .otf file relative to the project folder; null for the default font.
    /// </summary>
    public void DrawText(string text, float x, float y, float size, Color color, TextAlign align = TextAlign.Left,
        string? font = null, int layer = 0) => _world.Text(text, x, y, size, color, align, font, layer);

    /// <summary>Width (widest line) and height of a text as it will be drawn.</summary>
    public Vector2 MeasureText(string text, float size, string? font = null) => _fonts.Measure(text, size, font);

    /// <summary>A rectangle outline, 2 pixels wide, drawn above every other world drawable.</summary>
    public void DebugRect(RectF rect, Color color) => _world.BaseDebugRect(rect, color);

    /// <summary>A rectangle outline, 2 pixels wide, on a layer of its own choosing.</summary>
    public void DebugRect(RectF rect, Color color, int layer) => _world.DebugRect(rect, color, layer);

    /// <summary>Reports a collider of this frame to the runtime (it is not drawn).</summary>
    public void Collider(int id, RectF rect) => _world.Collider(id, rect);

    internal void Camera(Camera camera) =>
        _world.Camera(camera.X, camera.Y, camera.Zoom, camera.ViewWidth, camera.ViewHeight);
}

/// <summary>Drawing in window pixels, above everything drawn in the world.</summary>
public sealed class ScreenGraphics
{
    private readonly DrawLines _commands;
    private readonly FontLibrary _fonts;

    internal ScreenGraphics(DrawLines commands, FontLibrary fonts)
    {
        _commands = commands;
        _fonts = fonts;
    }

    /// <summary>A filled rectangle in window pixels.</summary>
    public void FillRect(RectF rect, Color color, int layer = 0) => _commands.Rect(rect, color, layer);

    /// <summary>A filled rectangle in window pixels.</summary>
    public void FillRect(float x, float y, float width, float height, Color color, int layer = 0) =>
        FillRect(new RectF(x, y, width, height), color, layer);

    /// <summary>An image in window pixels (see <see cref="Graphics.Sprite(string, RectF, SpriteOptions)"/>).</summary>
    public void Sprite(string texture, RectF rect, SpriteOptions options) => _commands.Sprite(texture, rect, options);

    /// <summary>An image stretched over a rectangle in window pixels.</summary>
    public void Sprite(string texture, RectF rect) => _commands.Sprite(texture, rect, new SpriteOptions());

    /// <summary>Text in window pixels (see <see cref="Graphics.DrawText"/>).</summary>
    public void DrawText(string text, float x, float y, float size, Color color, TextAlign align = TextAlign.Left,
        string? font = null, int layer = 0) => _commands.Text(text, x, y, size, color, align, font, layer);

    /// <summary>Width (widest line) and height of a text as it will be drawn, in pixels.</summary>
    public Vector2 MeasureText(string text, float size, string? font = null) => _fonts.Measure(text, size, font);
}
