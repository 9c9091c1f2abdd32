using System.Globalization;
using System.Text.Json;
using System.Xml;
using System.Xml.Linq;

namespace Quorvane;

/// <summary>Reading the files maps and sheets are made of, with one kind of error for all.</summary>
internal static class ContentFiles
{
    public static byte[] ReadAll(string file, string? readFor = null)
    {
        try
        {
            return File.ReadAllBytes(file);
        }
        catch (Exception e) when (e is FileNotFoundException or DirectoryNotFoundException)
        {
            throw new ContentLoadException(file, readFor is null ? "the file was not found" : $"the file was not found ({readFor})", e);
        }
        catch (Exception e) when (e is IOException or UnauthorizedAccessException or ArgumentException or NotSupportedException)
        {
            throw new ContentLoadException(file, $"the file cannot be read: {e.Message}", e);
        }
    }

    public static JsonDocument ParseJson(string file, byte[] bytes)
    {
        try
        {
            return JsonDocument.Parse(bytes, new JsonDocumentOptions { MaxDepth = 256 });
        }
        catch (JsonException e)
        {
            var where = e.LineNumber is { } line ? $" (line {line + 1})" : string.Empty;
            throw new ContentLoadException(file, $"the file is truncated or is not valid JSON{where}", e);
        }
    }

    public static XDocument ParseXml(string file, byte[] bytes)
    {
        try
        {
            using var stream = new MemoryStream(bytes);
            using var reader = XmlReader.Create(stream, new XmlReaderSettings { DtdProcessing = DtdProcessing.Prohibit, XmlResolver = null });
            return XDocument.Load(reader, LoadOptions.SetLineInfo);
        }
        catch (XmlException e)
        {
            throw new ContentLoadException(file, $"the file is truncated or is not valid XML (line {e.LineNumber})", e);
        }
    }

    /// <summary>A file named by another, relative to the naming file's folder.</summary>
    public static string Beside(string namingFile, string name) =>
        Path.GetFullPath(Path.Combine(Path.GetDirectoryName(Path.GetFullPath(namingFile)) ?? ".", name));

    /// <summary>
    /// The path the runtime loads a texture by: relative to the project folder (the host's
    /// working folder) with forward slashes where the file lies inside it, else absolute.
    /// </summary>
    public static string TexturePath(string fullPath)
    {
        var relative = Path.GetRelativePath(Environment.CurrentDirectory, fullPath);
        var inside = !relative.StartsWith("..", StringComparison.Ordinal) && !Path.IsPathRooted(relative);
        return inside ? relative.Replace('\\', '/') : fullPath;
    }

    /// <summary>Tiled writes colours as #AARRGGBB or #RRGGBB (alpha first, unlike <see cref="Color.FromHex"/>).</summary>
    public static Color? ArgbColor(string? text)
    {
        if (string.IsNullOrEmpty(text)) return null;
        var digits = text.StartsWith('#') ? text[1..] : text;
        if ((digits.Length != 6 && digits.Length != 8)
            || !uint.TryParse(digits, NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out var v)) return null;
        var a = digits.Length == 8 ? (byte)(v >> 24) : (byte)255;
        return new Color((byte)(v >> 16), (byte)(v >> 8), (byte)v, a);
    }

    /// <summary>Width and height from a PNG's header, or null.</summary>
    public static (int Width, int Height)? PngSize(string file)
    {
        try
        {
            using var stream = File.OpenRead(file);
            Span<byte> header = stackalloc byte[24];
            if (stream.Read(header) < 24 || header[12] != 'I' || header[13] != 'H') return null;
            return ((int)System.Buffers.Binary.BinaryPrimitives.ReadUInt32BigEndian(header[16..]),
                    (int)System.Buffers.Binary.BinaryPrimitives.ReadUInt32BigEndian(header[20..]));
        }
        catch (Exception e) when (e is IOException or UnauthorizedAccessException)
        {
            return null;
        }
    }
}

/// <summary>Fields of the JSON formats: an absent (or null) field takes a default, a present one must have the right kind.</summary>
internal static class JsonFields
{
    public static string? Str(JsonElement e, string name) =>
        e.ValueKind == JsonValueKind.Object && e.TryGetProperty(name, out var v) && v.ValueKind == JsonValueKind.String ? v.GetString() : null;

    public static bool IsTrue(JsonElement e, string name) =>
        e.ValueKind == JsonValueKind.Object && e.TryGetProperty(name, out var v) && v.ValueKind == JsonValueKind.True;

    /// <summary>A finite number of sane size, or null when the field is absent.</summary>
    public static double? Number(JsonElement e, string name, Func<string, ContentLoadException> fail)
    {
        if (e.ValueKind != JsonValueKind.Object || !e.TryGetProperty(name, out var v) || v.ValueKind == JsonValueKind.Null) return null;
        if (v.ValueKind == JsonValueKind.Number && v.TryGetDouble(out var d) && Math.Abs(d) < 1e15) return d;
        var raw = v.GetRawText();
        throw fail($"\"{name}\" is {(raw.Length <= 40 ? raw : raw[..40] + "...")} where a number belongs");
    }

    public static int Int(JsonElement e, string name, Func<string, ContentLoadException> fail, int fallback = 0) =>
        Number(e, name, fail) is { } d ? (int)Math.Clamp(d, int.MinValue, int.MaxValue) : fallback;

    public static float Float(JsonElement e, string name, Func<string, ContentLoadException> fail, float fallback = 0f) =>
        Number(e, name, fail) is { } d ? (float)d : fallback;

    public static IEnumerable<JsonElement> List(JsonElement e, string name, Func<string, ContentLoadException> fail)
    {
        if (e.ValueKind != JsonValueKind.Object || !e.TryGetProperty(name, out var v) || v.ValueKind == JsonValueKind.Null) return Array.Empty<JsonElement>();
        if (v.ValueKind != JsonValueKind.Array) throw fail($"\"{name}\" is not a list");
        return v.EnumerateArray();
    }
}
