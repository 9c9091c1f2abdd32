using System.Buffers.Binary;
using System.IO.Compression;
using System.Numerics;
using System.Text;

namespace Quorvane;

/// <summary>
/// Reads .aseprite/.ase files (RGBA, grayscale and indexed; layers, groups, raw, linked and
/// zlib-compressed cels, tags, slices, palettes), blends the visible layers of each frame
/// and writes the frames as one PNG the runtime can load.
/// </summary>
internal static class AsepriteFile
{
    private const ushort FileMagic = 0xA5E0;
    private const ushort FrameMagic = 0xF1FA;
    // Frames laid side by side up to this width, then in further rows.
    private const int MaxSheetWidth = 4096;

    private sealed class Layer
    {
        public int Flags, Type, Level, Opacity;
        public string Name = string.Empty;
        public Layer? Parent;
        public bool Visible => (Flags & 1) != 0 && (Parent?.Visible ?? true);
    }

    private sealed class Cel
    {
        public int Layer, X, Y, Opacity, Width, Height;
        public byte[] Pixels = Array.Empty<byte>();   // in the file's colour depth
    }

    public static SpriteSheet Load(string file, byte[] bytes)
    {
        ContentLoadException Fail(string problem) => new(file, problem);
        var data = bytes.AsSpan();
        if (data.Length < 128) throw Fail($"the file is truncated: {data.Length} bytes, shorter than the 128-byte header");
        if (BinaryPrimitives.ReadUInt16LittleEndian(data[4..]) != FileMagic) throw Fail("the file is not an Aseprite file (wrong magic number)");
        int frameCount = BinaryPrimitives.ReadUInt16LittleEndian(data[6..]);
        int width = BinaryPrimitives.ReadUInt16LittleEndian(data[8..]);
        int height = BinaryPrimitives.ReadUInt16LittleEndian(data[10..]);
        int depth = BinaryPrimitives.ReadUInt16LittleEndian(data[12..]);
        var headerFlags = BinaryPrimitives.ReadUInt32LittleEndian(data[14..]);
        int transparentIndex = data[28];
        if (depth is not (32 or 16 or 8)) throw Fail($"the colour depth {depth} is not one Aseprite writes (32, 16 or 8 bits)");
        if (frameCount == 0 || width == 0 || height == 0) throw Fail($"the sprite is empty ({width} x {height}, {frameCount} frames)");
        var bytesPerPixel = depth / 8;

        var layers = new List<Layer>();
        var frames = new List<List<Cel>>();
        var linked = new List<List<(int Layer, int Frame)>>();
        var durations = new float[frameCount];
        var tags = new List<AnimationTag>();
        var slices = new List<SpriteSlice>();
        var palette = new uint[256];
        var haveNewPalette = false;

        var at = 128;
        for (var f = 0; f < frameCount; f++)
        {
            if (at + 16 > data.Length) throw Fail($"the file is truncated in frame {f} of {frameCount}");
            var frameBytes = (long)BinaryPrimitives.ReadUInt32LittleEndian(data[at..]);
            if (BinaryPrimitives.ReadUInt16LittleEndian(data[(at + 4)..]) != FrameMagic) throw Fail($"frame {f} is damaged (wrong magic number)");
            if (frameBytes < 16 || at + frameBytes > data.Length) throw Fail($"the file is truncated in frame {f} of {frameCount}");
            int chunks = BinaryPrimitives.ReadUInt16LittleEndian(data[(at + 6)..]);
            durations[f] = BinaryPrimitives.ReadUInt16LittleEndian(data[(at + 8)..]) / 1000f;
            var newChunks = BinaryPrimitives.ReadUInt32LittleEndian(data[(at + 12)..]);
            if (newChunks != 0) chunks = (int)Math.Min(newChunks, int.MaxValue);
            var cels = new List<Cel>();
            var links = new List<(int, int)>();
            var frameEnd = at + (int)frameBytes;
            var c = at + 16;
            for (var k = 0; k < chunks; k++)
            {
                if (c + 6 > frameEnd) throw Fail($"the file is truncated in frame {f} (chunk {k} of {chunks})");
                var size = (long)BinaryPrimitives.ReadUInt32LittleEndian(data[c..]);
                if (size < 6 || c + size > frameEnd) throw Fail($"the file is truncated in frame {f} (chunk {k} of {chunks})");
                var type = BinaryPrimitives.ReadUInt16LittleEndian(data[(c + 4)..]);
                var chunk = new Reader(data.Slice(c + 6, (int)size - 6), () => Fail($"chunk 0x{type:x4} of frame {f} is truncated"));
                switch (type)
                {
                    case 0x2004:
                    {
                        var layer = new Layer { Flags = chunk.U16(), Type = chunk.U16(), Level = chunk.U16() };
                        chunk.Skip(6);
                        layer.Opacity = (headerFlags & 1) != 0 ? chunk.U8() : 255;
                        if ((headerFlags & 1) == 0) chunk.Skip(1);
                        chunk.Skip(3);
                        layer.Name = chunk.Str();
                        // Its parent is the nearest layer before it one level up.
                        for (var i = layers.Count - 1; i >= 0 && layer.Level > 0; i--)
                        {
                            if (layers[i].Level == layer.Level - 1) { layer.Parent = layers[i]; break; }
                        }
                        layers.Add(layer);
                        break;
                    }
                    case 0x2005:
                    {
                        var cel = new Cel { Layer = chunk.U16(), X = chunk.S16(), Y = chunk.S16(), Opacity = chunk.U8() };
                        var celType = chunk.U16();
                        chunk.Skip(7);
                        if (celType == 1)
                        {
                            links.Add((cel.Layer, chunk.U16()));
                            break;
                        }
                        if (celType == 3) throw Fail($"frame {f} has a tilemap cel, which is not supported (convert tilemap layers to normal layers)");
                        if (celType is not (0 or 2)) throw Fail($"frame {f} has a cel of unknown type {celType}");
                        cel.Width = chunk.U16();
                        cel.Height = chunk.U16();
                        // A cel far larger than the sprite is damage, not art: do not allocate for it.
                        if ((long)cel.Width * cel.Height > Math.Max(4L * width * height, 1L << 20))
                        {
                            throw Fail($"frame {f} has a {cel.Width} x {cel.Height} cel, far larger than the {width} x {height} sprite");
                        }
                        var length = cel.Width * cel.Height * bytesPerPixel;
                        cel.Pixels = celType == 0 ? chunk.Bytes(length).ToArray() : Inflate(Fail, chunk.Rest(), length, f);
                        cels.Add(cel);
                        break;
                    }
                    case 0x2018:
                    {
                        int count = chunk.U16();
                        chunk.Skip(8);
                        for (var i = 0; i < count; i++)
                        {
                            int from = chunk.U16(), to = chunk.U16(), direction = chunk.U8(), repeat = chunk.U16();
                            chunk.Skip(6 + 3 + 1);
                            var name = chunk.Str();
                            if (direction > 3) throw Fail($"tag \"{name}\" has the unknown direction {direction}");
                            tags.Add(SpriteSheet.CheckTag(Fail, new AnimationTag(name, from, to, (AnimationDirection)direction, repeat), frameCount));
                        }
                        break;
                    }
                    case 0x2019:
                    {
                        haveNewPalette = true;
                        chunk.Skip(4);
                        int first = (int)chunk.U32(), last = (int)chunk.U32();
                        chunk.Skip(8);
                        for (var i = first; i <= last; i++)
                        {
                            var flags = chunk.U16();
                            uint r = (uint)chunk.U8(), g = (uint)chunk.U8(), b = (uint)chunk.U8(), a = (uint)chunk.U8();
                            if ((flags & 1) != 0) chunk.Str();
                            if (i < 256) palette[i] = r | g << 8 | b << 16 | a << 24;
                        }
                        break;
                    }
                    case 0x0004 or 0x0011 when !haveNewPalette:
                    {
                        int packets = chunk.U16(), index = 0;
                        for (var p = 0; p < packets; p++)
                        {
                            index += chunk.U8();
                            var count = chunk.U8();
                            if (count == 0) count = 256;
                            for (var i = 0; i < count; i++, index++)
                            {
                                uint r = (uint)chunk.U8(), g = (uint)chunk.U8(), b = (uint)chunk.U8();
                                // The old 0x0011 chunk stores 6-bit levels.
                                if (type == 0x0011) { r = r * 255 / 63; g = g * 255 / 63; b = b * 255 / 63; }
                                if (index < 256) palette[index] = r | g << 8 | b << 16 | 0xFF000000u;
                            }
                        }
                        break;
                    }
                    case 0x2022:
                    {
                        var keyCount = chunk.U32();
                        var flags = chunk.U32();
                        chunk.Skip(4);
                        var name = chunk.Str();
                        var keys = new List<SliceKey>();
                        for (var i = 0u; i < keyCount; i++)
                        {
                            var frame = (int)chunk.U32();
                            var bounds = new RectF(chunk.S32(), chunk.S32(), chunk.U32(), chunk.U32());
                            RectF? center = (flags & 1) != 0 ? new RectF(chunk.S32(), chunk.S32(), chunk.U32(), chunk.U32()) : null;
                            Vector2? pivot = (flags & 2) != 0 ? new Vector2(chunk.S32(), chunk.S32()) : null;
                            keys.Add(new SliceKey(frame, bounds, pivot, center));
                        }
                        slices.Add(new SpriteSlice(name, keys));
                        break;
                    }
                }
                c += (int)size;
            }
            frames.Add(cels);
            linked.Add(links);
            at = frameEnd;
        }

        // Linked cels show the cel of the same layer in another frame.
        for (var f = 0; f < frameCount; f++)
        {
            foreach (var (layer, source) in linked[f])
            {
                if (source >= frameCount) throw Fail($"frame {f} links to frame {source}, which does not exist");
                var original = frames[source].FirstOrDefault(cel => cel.Layer == layer);
                if (original is not null) frames[f].Add(original);
            }
        }

        var columns = Math.Max(1, Math.Min(frameCount, MaxSheetWidth / width));
        var rows = (frameCount + columns - 1) / columns;
        if ((long)columns * width * rows * height > 1L << 24) throw Fail($"the sprite is too large to lay out ({width} x {height} x {frameCount} frames)");
        var sheetWidth = columns * width;
        var sheet = new uint[sheetWidth * rows * height];
        var sheetFrames = new SpriteFrame[frameCount];
        for (var f = 0; f < frameCount; f++)
        {
            int left = f % columns * width, top = f / columns * height;
            foreach (var cel in frames[f].OrderBy(cel => cel.Layer))
            {
                if (cel.Layer >= layers.Count) throw Fail($"frame {f} has a cel on layer {cel.Layer}, which does not exist");
                var layer = layers[cel.Layer];
                if (!layer.Visible || layer.Type != 0) continue;
                var background = (layer.Flags & 8) != 0;
                var opacity = cel.Opacity * layer.Opacity / 255;
                Blend(sheet, sheetWidth, left, top, width, height, cel, bytesPerPixel, palette, transparentIndex, background, opacity);
            }
            sheetFrames[f] = new SpriteFrame(new RectF(left, top, width, height), Vector2.Zero, durations[f]);
        }

        var png = PngFile.Encode(sheet, sheetWidth, rows * height);
        return new SpriteSheet(WriteCached(file, bytes, png), width, height, sheetFrames, tags.ToArray(), slices.ToArray());
    }

    private static byte[] Inflate(Func<string, ContentLoadException> fail, ReadOnlySpan<byte> compressed, int length, int frame)
    {
        var pixels = new byte[length];
        try
        {
            using var stream = new ZLibStream(new MemoryStream(compressed.ToArray()), CompressionMode.Decompress);
            var read = 0;
            int n;
            while (read < length && (n = stream.Read(pixels, read, length - read)) > 0) read += n;
            if (read < length) throw fail($"a compressed cel of frame {frame} holds {read} bytes where {length} were expected (truncated)");
        }
        catch (InvalidDataException e)
        {
            throw new ContentLoadException(fail(string.Empty).FilePath, $"a compressed cel of frame {frame} is damaged", e);
        }
        return pixels;
    }

    private static void Blend(uint[] sheet, int stride, int left, int top, int width, int height, Cel cel, int bytesPerPixel,
        uint[] palette, int transparentIndex, bool background, int opacity)
    {
        for (var y = 0; y < cel.Height; y++)
        {
            var ty = cel.Y + y;
            if (ty < 0 || ty >= height) continue;
            for (var x = 0; x < cel.Width; x++)
            {
                var tx = cel.X + x;
                if (tx < 0 || tx >= width) continue;
                var i = (y * cel.Width + x) * bytesPerPixel;
                uint color = bytesPerPixel switch
                {
                    4 => BinaryPrimitives.ReadUInt32LittleEndian(cel.Pixels.AsSpan(i)),
                    2 => (uint)(cel.Pixels[i] * 0x010101) | (uint)cel.Pixels[i + 1] << 24,
                    _ => cel.Pixels[i] == transparentIndex && !background ? 0u : palette[cel.Pixels[i]],
                };
                ref var dst = ref sheet[(top + ty) * stride + left + tx];
                dst = Over(dst, color, opacity);
            }
        }
    }

    /// <summary>Normal blending of straight-alpha RGBA (r in the low byte), as Aseprite composes layers.</summary>
    private static uint Over(uint dst, uint src, int opacity)
    {
        var sa = (int)(src >> 24) * opacity / 255;
        if (sa == 0) return dst;
        var da = (int)(dst >> 24);
        if (sa == 255 || da == 0) return (src & 0xFFFFFFu) | (uint)sa << 24;
        var outA = sa + da * (255 - sa) / 255;
        uint Channel(int shift)
        {
            int s = (int)(src >> shift) & 255, d = (int)(dst >> shift) & 255;
            return (uint)((s * sa + d * da * (255 - sa) / 255) / outA) << shift;
        }
        return Channel(0) | Channel(8) | Channel(16) | (uint)outA << 24;
    }

    /// <summary>
    /// The runtime loads textures from files: the frames go to a PNG in the temporary
    /// folder, named by the source's content, so an edited file gets a new texture (the
    /// runtime caches textures by path) and an unchanged one is written only once.
    /// </summary>
    // FNV-1a over the file, with its length beside it in the name: a name for content needs
    // no cryptography, and a published game must not need OpenSSL on the player's system.
    private static ulong ContentHash(ReadOnlySpan<byte> bytes)
    {
        var hash = 14695981039346656037UL;
        foreach (var value in bytes)
        {
            hash = (hash ^ value) * 1099511628211UL;
        }
        return hash;
    }

    private static string WriteCached(string file, byte[] source, byte[] png)
    {
        var hash = $"{ContentHash(source):x16}{source.Length:x}";
        var folder = Path.Combine(Path.GetTempPath(), "quorvane-aseprite");
        var name = Path.GetFileNameWithoutExtension(file);
        var safe = new string(name.Select(ch => char.IsAsciiLetterOrDigit(ch) || ch is '-' or '_' ? ch : '_').ToArray());
        var target = Path.Combine(folder, $"{safe}-{hash}.png");
        try
        {
            Directory.CreateDirectory(folder);
            if (File.Exists(target) && new FileInfo(target).Length == png.Length) return target;
            // Written aside and moved, so a runtime never reads half a file.
            var temporary = target + "." + Environment.ProcessId + ".tmp";
            File.WriteAllBytes(temporary, png);
            File.Move(temporary, target, overwrite: true);
            return target;
        }
        catch (Exception e) when (e is IOException or UnauthorizedAccessException)
        {
            throw new ContentLoadException(file, $"its frames could not be written to {target}: {e.Message}", e);
        }
    }

    /// <summary>Little-endian fields of one chunk; reading past its end is the file's fault.</summary>
    private ref struct Reader
    {
        private readonly ReadOnlySpan<byte> _data;
        private readonly Func<ContentLoadException> _truncated;
        private int _at;

        public Reader(ReadOnlySpan<byte> data, Func<ContentLoadException> truncated)
        {
            _data = data;
            _truncated = truncated;
            _at = 0;
        }

        public ReadOnlySpan<byte> Bytes(int n)
        {
            if (n < 0 || _at + n > _data.Length) throw _truncated();
            var span = _data.Slice(_at, n);
            _at += n;
            return span;
        }

        public ReadOnlySpan<byte> Rest() => Bytes(_data.Length - _at);
        public void Skip(int n) => Bytes(n);
        public int U8() => Bytes(1)[0];
        public int U16() => BinaryPrimitives.ReadUInt16LittleEndian(Bytes(2));
        public int S16() => BinaryPrimitives.ReadInt16LittleEndian(Bytes(2));
        public uint U32() => BinaryPrimitives.ReadUInt32LittleEndian(Bytes(4));
        public int S32() => BinaryPrimitives.ReadInt32LittleEndian(Bytes(4));
        public string Str() => Encoding.UTF8.GetString(Bytes(U16()));
    }
}
