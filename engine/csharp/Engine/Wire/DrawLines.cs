namespace Quorvane.Wire;

/// <summary>Paths travel inside '|'-separated lines, so they are checked before they are written.</summary>
internal static class PathCheck
{
    /// <exception cref="ArgumentNullException">The path is null.</exception>
    /// <exception cref="ArgumentException">The path contains '|' or a line break.</exception>
    public static void Check(string? path, string name)
    {
        ArgumentNullException.ThrowIfNull(path, name);
        if (path.AsSpan().IndexOfAny("|\r\n") >= 0)
        {
            throw new ArgumentException($"A path cannot contain '|' or a line break: \"{path}\".", name);
        }
    }
}

/// <summary>
/// The drawing lines of one space (0 world, 1 screen): the base lines that the world space
/// uses where they say enough, and the extended ones with layers, alpha and options.
/// </summary>
internal sealed class DrawLines
{
    private readonly LineWriter _output;
    private readonly int _space;
    private readonly PathIds? _paths;

    public DrawLines(LineWriter output, int space, PathIds? paths = null)
    {
        _output = output;
        _space = space;
        _paths = paths;
    }

    /// <summary>"RECT": opaque, layer 0, world space.</summary>
    public void BaseRect(RectF rect, Color color) => _output.Begin(Tags.Rect).Field(rect).Field(color).End();

    /// <summary>"SPRITE": a whole image on layer 0, sorted by path.</summary>
    public void BaseSprite(string texture, RectF rect, Color fallback, bool flipX, bool flipY)
    {
        // A path that already has an id passed the check then (strings do not change).
        if (_paths is null || !_paths.TryGetRecent(texture, out var id))
        {
            PathCheck.Check(texture, nameof(texture));
            id = _paths?.Get(texture) ?? -1;
        }
        _output.Begin(Tags.Sprite).Field(rect).Field(fallback).Texture(texture, id).Field(flipX).Field(flipY).End();
    }

    public void BaseDebugRect(RectF rect, Color color) => _output.Begin(Tags.DebugRect).Field(rect).Field(color).End();

    public void Collider(int id, RectF rect) => _output.Begin(Tags.Collider).Field(id).Field(rect).End();

    public void Camera(float x, float y, float zoom, float viewWidth, float viewHeight) =>
        _output.Begin(Tags.Camera).Field(x).Field(y).Field(zoom).Field(viewWidth).Field(viewHeight).End();

    public void Rect(RectF rect, Color color, int layer) => Rect(Tags.XRect, rect, color, layer);

    public void DebugRect(RectF rect, Color color, int layer) => Rect(Tags.XDebugRect, rect, color, layer);

    private void Rect(ReadOnlySpan<byte> tag, RectF rect, Color color, int layer) =>
        _output.Begin(tag).Field(layer).Field(_space).Field(rect).FieldWithAlpha(color).End();

    public void Sprite(string texture, RectF rect, SpriteOptions options)
    {
        PathCheck.Check(texture, nameof(texture));
        var source = options.Source ?? default;
        var origin = options.Origin ?? default;
        var flags = (options.FlipX ? 1 : 0) | (options.FlipY ? 2 : 0) | (options.Smooth ? 4 : 0)
            | (options.Source.HasValue ? 8 : 0) | (options.Origin.HasValue ? 16 : 0);
        var id = _paths?.Get(texture) ?? -1;
        _output.Begin(Tags.XSprite).Field(options.Layer).Field(_space).Field(rect).FieldWithAlpha(options.Tint)
            .Field(flags).Field(source).Field(options.Rotation).Field(origin.X).Field(origin.Y).Texture(texture, id).End();
    }

    public void Text(string text, float x, float y, float size, Color color, TextAlign align, string? font, int layer)
    {
        ArgumentNullException.ThrowIfNull(text);
        if (font is not null) PathCheck.Check(font, nameof(font));
        _output.Begin(Tags.XText).Field(layer).Field(_space).Field(x).Field(y).Field(size).FieldWithAlpha(color)
            .Field((int)align).Field(font ?? string.Empty).EscapedTail(text).End();
    }
}
