namespace Quorvane.ScriptHost;

/// <summary>
/// The errors of an edit that does not compile, over the running game, sized from the
/// window so they stay readable however small the game's logical size is.
/// </summary>
internal static class CompileErrorBanner
{
    private const int MaxLines = 6;
    // Above every layer a game is likely to use for its own screen drawing.
    private const int Layer = int.MaxValue - 1;

    public static void Draw(ScreenGraphics screen, System.Numerics.Vector2 window, IReadOnlyList<string> errors)
    {
        var width = window.X > 0 ? window.X : 1280f;
        var height = window.Y > 0 ? window.Y : 720f;
        var size = Math.Clamp(height / 36f, 10f, 22f);
        var lines = Math.Min(errors.Count, MaxLines);
        var banner = new RectF(0, 0, width, size * 1.3f * (lines + 1) + size * 0.6f);
        screen.FillRect(banner, new Color(90, 16, 16, 230), Layer);
        screen.DrawText($"Hot reload: {errors.Count} compile error(s); the old code keeps running", size * 0.5f, size * 0.3f, size,
            Color.White, layer: Layer);
        for (var i = 0; i < lines; i++)
        {
            screen.DrawText(Shorten(errors[i], width, size), size * 0.5f, size * 0.3f + size * 1.3f * (i + 1), size,
                new Color(255, 220, 220), layer: Layer);
        }
    }

    // Paths make the lines long; the file name and the message are what matters.
    private static string Shorten(string error, float width, float size)
    {
        var paren = error.IndexOf('(');
        var slash = paren > 0 ? error.LastIndexOfAny(new[] { '/', '\\' }, paren) : -1;
        var text = slash >= 0 ? error[(slash + 1)..] : error;
        var fits = (int)(width / (size * 0.55f));
        return text.Length <= fits ? text : text[..Math.Max(1, fits - 1)] + "…";
    }
}
