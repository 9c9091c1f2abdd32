using System.Numerics;

namespace Quorvane;

/// <summary>Fonts by path, read once; a font that cannot be read measures as the default
/// font, which is also what the runtime draws it with.</summary>
internal sealed class FontLibrary
{
    private readonly string _folder;
    private readonly Dictionary<string, FontMetrics> _fonts = new(StringComparer.Ordinal);

    public FontLibrary(string? projectFolder) => _folder = projectFolder ?? Environment.CurrentDirectory;

    public Vector2 Measure(string text, float size, string? font)
    {
        ArgumentNullException.ThrowIfNull(text);
        return Get(font).Measure(text, size);
    }

    public FontMetrics Get(string? path)
    {
        if (string.IsNullOrEmpty(path)) return FontMetrics.Default;
        if (_fonts.TryGetValue(path, out var font)) return font;
        try
        {
            font = FontMetrics.Parse(File.ReadAllBytes(Path.Combine(_folder, path))) ?? FontMetrics.Default;
        }
        catch (Exception error) when (error is IOException or UnauthorizedAccessException or ArgumentException
                                      or NotSupportedException)
        {
            font = FontMetrics.Default;
        }
        if (_fonts.Count < 64) _fonts[path] = font;
        return font;
    }
}
