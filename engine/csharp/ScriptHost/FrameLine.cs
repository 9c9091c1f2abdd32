using System.Globalization;
using System.Numerics;
using System.Text;

namespace Quorvane.ScriptHost;

/// <summary>
/// "FRAME|dt|keys|x,y|buttons", read from the line's bytes into lists the host reuses, so a
/// steady frame allocates nothing.
/// </summary>
internal static class FrameLine
{
    /// <summary>From text, for tests and tools.</summary>
    internal static bool TryParse(string line, out float delta, out List<int> keys, out Vector2 mouse, out List<int> buttons)
    {
        keys = new List<int>();
        buttons = new List<int>();
        return TryParse(Encoding.UTF8.GetBytes(line), out delta, keys, out mouse, buttons);
    }

    /// <summary>The frame's fields into reused lists; false when a field does not read.</summary>
    internal static bool TryParse(ReadOnlySpan<byte> line, out float delta, List<int> keys, out Vector2 mouse, List<int> buttons)
    {
        keys.Clear();
        buttons.Clear();
        mouse = Vector2.Zero;
        delta = 0f;
        // Fields as string.Split makes them; a sixth range takes whatever follows the buttons.
        Span<Range> parts = stackalloc Range[6];
        var count = Split(line, (byte)'|', parts);
        if (count < 4) return false;
        if (!float.TryParse(line[parts[1]], NumberStyles.Float, CultureInfo.InvariantCulture, out delta)) return false;
        if (!TryParseList(line[parts[2]], keys)) return false;
        var position = line[parts[3]];
        Span<Range> xy = stackalloc Range[3];
        if (Split(position, (byte)',', xy) != 2
            || !int.TryParse(position[xy[0]], NumberStyles.Integer, CultureInfo.InvariantCulture, out var x)
            || !int.TryParse(position[xy[1]], NumberStyles.Integer, CultureInfo.InvariantCulture, out var y))
        {
            return false;
        }
        mouse = new Vector2(x, y);
        return TryParseList(count > 4 ? line[parts[4]] : ReadOnlySpan<byte>.Empty, buttons);
    }

    /// <summary>
    /// The fields of text between separators, at most ranges.Length of them (the last
    /// one then holds the rest); returns how many. Like string.Split, an empty text is
    /// one empty field.
    /// </summary>
    private static int Split(ReadOnlySpan<byte> text, byte separator, Span<Range> ranges)
    {
        var count = 0;
        var start = 0;
        while (count < ranges.Length - 1)
        {
            var at = text[start..].IndexOf(separator);
            if (at < 0) break;
            ranges[count++] = new Range(start, start + at);
            start += at + 1;
        }
        ranges[count++] = new Range(start, text.Length);
        return count;
    }

    private static bool TryParseList(ReadOnlySpan<byte> text, List<int> values)
    {
        if (text.Length == 0) return true;
        for (;;)
        {
            var comma = text.IndexOf((byte)',');
            var item = comma < 0 ? text : text[..comma];
            if (!int.TryParse(item, NumberStyles.Integer, CultureInfo.InvariantCulture, out var value)) return false;
            values.Add(value);
            if (comma < 0) return true;
            text = text[(comma + 1)..];
        }
    }
}
