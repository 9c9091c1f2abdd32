using System.Numerics;
using System.Text.Json;

namespace Quorvane;

/// <summary>How a tag plays its frames.</summary>
public enum AnimationDirection
{
    /// <summary>First to last.</summary>
    Forward,
    /// <summary>Last to first.</summary>
    Reverse,
    /// <summary>First to last and back, the end frames shown once per turn.</summary>
    PingPong,
    /// <summary>Last to first and back.</summary>
    PingPongReverse,
}

/// <summary>One frame of a sheet.</summary>
/// <param name="Source">Its rectangle in the sheet's texture, in pixels.</param>
/// <param name="Offset">Where that rectangle sits in the full frame (trimmed exports leave out transparent borders).</param>
/// <param name="Duration">How long it shows, in seconds.</param>
public readonly record struct SpriteFrame(RectF Source, Vector2 Offset, float Duration);

/// <summary>A named run of frames (an Aseprite tag).</summary>
/// <param name="Name">The tag's name.</param>
/// <param name="From">First frame index.</param>
/// <param name="To">Last frame index (inclusive).</param>
/// <param name="Direction">Play order.</param>
/// <param name="Repeat">How many times it plays before it stops on its last frame; 0 loops forever.</param>
public sealed record AnimationTag(string Name, int From, int To, AnimationDirection Direction, int Repeat);

/// <summary>The shape of a slice from a given frame on.</summary>
/// <param name="Frame">The first frame it applies to.</param>
/// <param name="Bounds">Its rectangle in frame pixels.</param>
/// <param name="Pivot">Its pivot relative to the rectangle's top-left corner, when it has one.</param>
/// <param name="Center">The centre part of a 9-slice, relative to the rectangle, when it has one.</param>
public readonly record struct SliceKey(int Frame, RectF Bounds, Vector2? Pivot, RectF? Center);

/// <summary>A named rectangle of a sheet (hit boxes, pivots, 9-slices), keyed by frame.</summary>
public sealed class SpriteSlice
{
    internal SpriteSlice(string name, IReadOnlyList<SliceKey> keys)
    {
        Name = name;
        Keys = keys;
    }

    /// <summary>The slice's name.</summary>
    public string Name { get; }
    /// <summary>Its keys, by frame.</summary>
    public IReadOnlyList<SliceKey> Keys { get; }

    /// <summary>The key in force at a frame (the last one starting at or before it), or null before the first.</summary>
    public SliceKey? KeyAt(int frame)
    {
        SliceKey? found = null;
        for (var i = 0; i < Keys.Count; i++) if (Keys[i].Frame <= frame) found = Keys[i];
        return found;
    }
}

/// <summary>
/// Animation frames, tags and slices from Aseprite: its JSON export (hash or array form,
/// beside its PNG) or an .aseprite/.ase file read directly. Play it with <see cref="Animator"/>.
/// </summary>
public sealed class SpriteSheet
{
    internal SpriteSheet(string texture, int width, int height, SpriteFrame[] frames, AnimationTag[] tags, SpriteSlice[] slices)
    {
        Texture = texture;
        Width = width;
        Height = height;
        Frames = frames;
        Tags = tags;
        Slices = slices;
    }

    /// <summary>
    /// The texture path the frames are drawn from. For an .aseprite file it is a PNG the
    /// loader wrote into the temporary folder, named by the file's content.
    /// </summary>
    public string Texture { get; }
    /// <summary>Width of a whole frame in pixels.</summary>
    public int Width { get; }
    /// <summary>Height of a whole frame in pixels.</summary>
    public int Height { get; }
    /// <summary>The frames, in order.</summary>
    public IReadOnlyList<SpriteFrame> Frames { get; }
    /// <summary>The tags.</summary>
    public IReadOnlyList<AnimationTag> Tags { get; }
    /// <summary>The slices.</summary>
    public IReadOnlyList<SpriteSlice> Slices { get; }

    /// <summary>A tag by name, or null.</summary>
    public AnimationTag? FindTag(string name)
    {
        for (var i = 0; i < Tags.Count; i++) if (Tags[i].Name == name) return Tags[i];
        return null;
    }

    /// <summary>A slice by name, or null.</summary>
    public SpriteSlice? FindSlice(string name)
    {
        for (var i = 0; i < Slices.Count; i++) if (Slices[i].Name == name) return Slices[i];
        return null;
    }

    /// <summary>
    /// Draws a frame with its full-frame rectangle at <paramref name="rect"/> (trimmed
    /// frames land where they were cut from). Flips, tint, layer and turn come from
    /// <paramref name="options"/>; its source rectangle is the frame's.
    /// </summary>
    public void DrawFrame(Graphics graphics, int frame, RectF rect, SpriteOptions options)
    {
        ArgumentNullException.ThrowIfNull(graphics);
        var f = Frames[frame];
        float sx = rect.Width / Width, sy = rect.Height / Height;
        var ox = options.FlipX ? Width - f.Offset.X - f.Source.Width : f.Offset.X;
        var oy = options.FlipY ? Height - f.Offset.Y - f.Source.Height : f.Offset.Y;
        var target = new RectF(rect.X + ox * sx, rect.Y + oy * sy, f.Source.Width * sx, f.Source.Height * sy);
        if (options.Rotation != 0f && options.Origin is null)
        {
            // Turn about the whole frame's centre, as an untrimmed frame would.
            options.Origin = new Vector2(rect.X + rect.Width / 2 - target.X, rect.Y + rect.Height / 2 - target.Y);
        }
        options.Source = f.Source;
        graphics.Sprite(Texture, target, options);
    }

    /// <summary>
    /// Reads Aseprite's JSON export (.json) or an Aseprite file (.aseprite, .ase).
    /// Paths are relative to the working folder (the project folder when the runtime starts the game).
    /// </summary>
    /// <exception cref="ContentLoadException">The file is missing, broken or unsupported.</exception>
    public static SpriteSheet Load(string path)
    {
        ArgumentException.ThrowIfNullOrEmpty(path);
        var extension = Path.GetExtension(path).ToLowerInvariant();
        if (extension is not (".json" or ".aseprite" or ".ase"))
        {
            throw new ContentLoadException(path, $"\"{extension}\" is not a sprite sheet format SpriteSheet reads (Aseprite .json export, .aseprite, .ase)");
        }
        var bytes = ContentFiles.ReadAll(path);
        try
        {
            return extension == ".json" ? FromJson(path, bytes) : AsepriteFile.Load(path, bytes);
        }
        catch (Exception e) when (e is InvalidOperationException or FormatException or OverflowException or IndexOutOfRangeException
                                  or ArgumentException or KeyNotFoundException or InvalidDataException or OutOfMemoryException)
        {
            throw new ContentLoadException(path, $"the file is damaged ({e.Message})", e);
        }
    }

    private static SpriteSheet FromJson(string file, byte[] bytes)
    {
        using var document = ContentFiles.ParseJson(file, bytes);
        var root = document.RootElement;
        ContentLoadException Fail(string problem) => new(file, problem);
        if (root.ValueKind != JsonValueKind.Object || !root.TryGetProperty("frames", out var frames)
            || !root.TryGetProperty("meta", out var meta) || meta.ValueKind != JsonValueKind.Object)
        {
            throw Fail("the file is not an Aseprite sheet export (it needs \"frames\" and \"meta\")");
        }
        var list = frames.ValueKind switch
        {
            JsonValueKind.Object => frames.EnumerateObject().Select(p => p.Value).ToList(),   // hash form, in file order
            JsonValueKind.Array => frames.EnumerateArray().ToList(),
            _ => throw Fail("\"frames\" is neither an object (hash export) nor a list (array export)"),
        };
        if (list.Count == 0) throw Fail("the sheet has no frames");
        var image = meta.TryGetProperty("image", out var img) && img.ValueKind == JsonValueKind.String ? img.GetString()! : string.Empty;
        if (image.Length == 0) throw Fail("\"meta\" names no image");
        var imagePath = ContentFiles.Beside(file, image);
        if (!File.Exists(imagePath)) throw Fail($"the image \"{image}\" was not found (looked for {imagePath})");

        var parsed = new SpriteFrame[list.Count];
        int width = 0, height = 0;
        for (var i = 0; i < list.Count; i++)
        {
            var f = list[i];
            if (f.TryGetProperty("rotated", out var rotated) && rotated.ValueKind == JsonValueKind.True)
            {
                throw Fail($"frame {i} is rotated in the sheet, which is not supported (export without rotation)");
            }
            var rect = Rect(Fail, f, "frame", i);
            var offset = f.TryGetProperty("spriteSourceSize", out _) ? Rect(Fail, f, "spriteSourceSize", i) : new RectF(0, 0, rect.Width, rect.Height);
            if (f.TryGetProperty("sourceSize", out var size) && size.ValueKind == JsonValueKind.Object)
            {
                width = Math.Max(width, Int(Fail, size, "w"));
                height = Math.Max(height, Int(Fail, size, "h"));
            }
            else
            {
                width = Math.Max(width, (int)rect.Width);
                height = Math.Max(height, (int)rect.Height);
            }
            var duration = f.TryGetProperty("duration", out _) ? Int(Fail, f, "duration") : 100;
            parsed[i] = new SpriteFrame(rect, new Vector2(offset.X, offset.Y), duration / 1000f);
        }

        var tags = new List<AnimationTag>();
        if (meta.TryGetProperty("frameTags", out var frameTags) && frameTags.ValueKind == JsonValueKind.Array)
        {
            foreach (var t in frameTags.EnumerateArray())
            {
                var name = t.TryGetProperty("name", out var n) ? n.GetString() ?? string.Empty : string.Empty;
                var direction = (t.TryGetProperty("direction", out var d) ? d.GetString() : "forward") switch
                {
                    "forward" or null => AnimationDirection.Forward,
                    "reverse" => AnimationDirection.Reverse,
                    "pingpong" => AnimationDirection.PingPong,
                    "pingpong_reverse" => AnimationDirection.PingPongReverse,
                    var other => throw Fail($"tag \"{name}\" has the unknown direction \"{other}\""),
                };
                // Aseprite writes repeat as a string ("3"), absent for "forever".
                var repeat = 0;
                if (t.TryGetProperty("repeat", out var r))
                {
                    if (!(r.ValueKind == JsonValueKind.String ? int.TryParse(r.GetString(), out repeat) : r.TryGetInt32(out repeat)) || repeat < 0)
                    {
                        throw Fail($"tag \"{name}\" has a repeat count that is not a whole number");
                    }
                }
                tags.Add(CheckTag(Fail, new AnimationTag(name, Int(Fail, t, "from"), Int(Fail, t, "to"), direction, repeat), parsed.Length));
            }
        }

        var slices = new List<SpriteSlice>();
        if (meta.TryGetProperty("slices", out var sliceList) && sliceList.ValueKind == JsonValueKind.Array)
        {
            foreach (var s in sliceList.EnumerateArray())
            {
                var keys = new List<SliceKey>();
                if (s.TryGetProperty("keys", out var keyList) && keyList.ValueKind == JsonValueKind.Array)
                {
                    foreach (var k in keyList.EnumerateArray())
                    {
                        Vector2? pivot = k.TryGetProperty("pivot", out var p) ? new Vector2(Int(Fail, p, "x"), Int(Fail, p, "y")) : null;
                        RectF? center = k.TryGetProperty("center", out _) ? Rect(Fail, k, "center", -1) : null;
                        keys.Add(new SliceKey(Int(Fail, k, "frame"), Rect(Fail, k, "bounds", -1), pivot, center));
                    }
                }
                slices.Add(new SpriteSlice(s.TryGetProperty("name", out var n) ? n.GetString() ?? string.Empty : string.Empty, keys));
            }
        }
        return new SpriteSheet(ContentFiles.TexturePath(imagePath), width, height, parsed, tags.ToArray(), slices.ToArray());
    }

    internal static AnimationTag CheckTag(Func<string, ContentLoadException> fail, AnimationTag tag, int frames)
    {
        if (tag.From < 0 || tag.To >= frames || tag.From > tag.To)
        {
            throw fail($"tag \"{tag.Name}\" spans frames {tag.From} to {tag.To}, but the sheet has frames 0 to {frames - 1}");
        }
        return tag;
    }

    private static RectF Rect(Func<string, ContentLoadException> fail, JsonElement owner, string name, int frame)
    {
        if (!owner.TryGetProperty(name, out var r) || r.ValueKind != JsonValueKind.Object)
        {
            throw fail(frame >= 0 ? $"frame {frame} has no \"{name}\" rectangle" : $"a slice key has no \"{name}\" rectangle");
        }
        return new RectF(Int(fail, r, "x"), Int(fail, r, "y"), Int(fail, r, "w"), Int(fail, r, "h"));
    }

    private static int Int(Func<string, ContentLoadException> fail, JsonElement owner, string name) =>
        JsonFields.Number(owner, name, fail) is { } d ? (int)Math.Clamp(d, int.MinValue, int.MaxValue) : throw fail($"\"{name}\" is missing");
}
