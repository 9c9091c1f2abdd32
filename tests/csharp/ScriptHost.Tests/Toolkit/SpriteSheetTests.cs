using System.Buffers.Binary;
using System.IO.Compression;
using System.Numerics;
using System.Text;
using static Quorvane.Tests.Toolkit.TileMapTests;

namespace Quorvane.Tests.Toolkit;

public class SpriteSheetTests
{
    [Theory]
    [InlineData("hero-hash.json")]
    [InlineData("hero-array.json")]
    public void JsonExportsInBothFormsGiveFramesTagsAndSlices(string file)
    {
        var sheet = SpriteSheet.Load(Fixture(file));
        Assert.EndsWith("hero.png", sheet.Texture);
        Assert.Equal((8, 8), (sheet.Width, sheet.Height));
        Assert.Equal(new[]
        {
            new SpriteFrame(new RectF(0, 0, 8, 8), Vector2.Zero, 0.1f),
            new SpriteFrame(new RectF(8, 0, 8, 8), Vector2.Zero, 0.15f),
            new SpriteFrame(new RectF(18, 2, 4, 5), new Vector2(2, 1), 0.2f),
        }, sheet.Frames);
        Assert.Equal(new[]
        {
            new AnimationTag("idle", 0, 0, AnimationDirection.Forward, 0),
            new AnimationTag("run", 0, 2, AnimationDirection.PingPong, 0),
            new AnimationTag("hit", 1, 2, AnimationDirection.Reverse, 2),
        }, sheet.Tags);
        var hitbox = sheet.FindSlice("hitbox")!;
        Assert.Equal(new RectF(1, 1, 6, 7), hitbox.KeyAt(1)!.Value.Bounds);
        Assert.Equal(new SliceKey(2, new RectF(2, 1, 4, 7), null, new RectF(1, 1, 2, 5)), hitbox.KeyAt(5));
        Assert.Equal(new Vector2(2, 2), sheet.FindSlice("feet")!.KeyAt(0)!.Value.Pivot);
    }

    [Fact]
    public void AnimatorPlaysPingPongAndStopsAfterItsRepeats()
    {
        var animator = new Animator(SpriteSheet.Load(Fixture("hero-hash.json")));
        List<int> Steps(int count)
        {
            var frames = new List<int> { animator.Frame };
            for (var i = 1; i < count; i++)
            {
                animator.Update(animator.Sheet.Frames[animator.Frame].Duration);
                frames.Add(animator.Frame);
            }
            return frames;
        }
        animator.Play("run");
        Assert.Equal(new[] { 0, 1, 2, 1, 0, 1, 2, 1 }, Steps(8));
        animator.Play("run");   // already playing: carries on
        Assert.Equal(1, animator.Frame);

        animator.Play("hit");   // reverse, twice, then rests on its last shown frame
        Assert.Equal(new[] { 2, 1, 2, 1, 1, 1 }, Steps(6));
        Assert.True(animator.Finished);
        animator.Play("hit");   // a finished tag starts over
        Assert.Equal((2, false), (animator.Frame, animator.Finished));

        // Slow and fast play, a huge step, and a paused animator.
        animator.Play("run");
        animator.Speed = 0.5f;
        animator.Update(0.1f);
        Assert.Equal(0, animator.Frame);
        animator.Speed = 1f;
        animator.Update(1e9f);
        Assert.InRange(animator.Frame, 0, 2);
        var before = animator.Frame;
        animator.Speed = 0f;
        animator.Update(10f);
        Assert.Equal(before, animator.Frame);

        var error = Assert.Throws<ArgumentException>(() => animator.Play("jump"));
        Assert.Contains("no tag \"jump\"; its tags: \"idle\", \"run\", \"hit\"", error.Message);
    }

    [Fact]
    public void AnimatorDrawsTrimmedFramesAtTheirPivotMirroredWithTheImage()
    {
        var animator = new Animator(SpriteSheet.Load(Fixture("hero-hash.json")));
        animator.Play("hit");   // starts on the trimmed frame 2
        var lines = Draw(g =>
        {
            animator.Draw(g, new Vector2(100, 50), scale: 2, new SpriteOptions { FlipX = true }, pivotSlice: "feet");
            animator.Draw(g, new RectF(0, 0, 8, 8));
        }).Lines;
        Assert.Equal(new[]
        {
            "XSPRITE|0|0|96|36|8|10|255|255|255|255|9|18|2|4|5|0|0|0",
            "XSPRITE|0|0|2|1|4|5|255|255|255|255|8|18|2|4|5|0|0|0",
        }, lines);
        Assert.Equal(new Vector2(4, 8), animator.Pivot());
    }

    [Fact]
    public void AsepriteFileBlendsVisibleLayersWithCompressedAndLinkedCels()
    {
        var file = WriteTemp("layers.aseprite", Ase.Rgba());
        var sheet = SpriteSheet.Load(file);
        Assert.Equal((4, 2, 3), (sheet.Width, sheet.Height, sheet.Frames.Count));
        Assert.Equal(new[] { 0.1f, 0.2f, 0.05f }, sheet.Frames.Select(f => f.Duration));
        Assert.Equal(new[] { new RectF(0, 0, 4, 2), new RectF(4, 0, 4, 2), new RectF(8, 0, 4, 2) }, sheet.Frames.Select(f => f.Source));
        Assert.Equal(new[]
        {
            new AnimationTag("walk", 0, 2, AnimationDirection.PingPong, 0),
            new AnimationTag("once", 1, 2, AnimationDirection.Forward, 1),
        }, sheet.Tags);
        Assert.Equal(new SliceKey(0, new RectF(0, 0, 4, 2), new Vector2(2, 2), null), sheet.FindSlice("pivot")!.Keys[0]);

        // Frame 0: red background, the half-opaque child layer's blue over it, the hidden layer
        // left out; frame 1 a compressed green cel; frame 2 links to frame 0's background.
        var (width, height, pixels) = Png.Decode(File.ReadAllBytes(sheet.Texture));
        Assert.Equal((12, 2), (width, height));
        uint Rgba(byte r, byte g, byte b, byte a = 255) => (uint)(r << 24 | g << 16 | b << 8 | a);
        uint red = Rgba(255, 0, 0), green = Rgba(0, 255, 0), mix = Rgba(127, 0, 128);
        Assert.Equal(new[] { red, mix, mix, red, green, green, green, green, red, red, red, red }, pixels[..12]);
        Assert.Equal(new[] { red, red, red, red, green, green, green, green, red, red, red, red }, pixels[12..]);

        // The same content is written once, under a name that changes with the content.
        Assert.Equal(sheet.Texture, SpriteSheet.Load(file).Texture);
        Assert.Contains("layers-", Path.GetFileName(sheet.Texture));
    }

    [Fact]
    public void IndexedAsepriteFileUsesItsPaletteAndTransparentIndex()
    {
        var sheet = SpriteSheet.Load(WriteTemp("indexed.ase", Ase.Indexed()));
        var (_, _, pixels) = Png.Decode(File.ReadAllBytes(sheet.Texture));
        Assert.Equal(new uint[] { 0x0A141EFF, 0 }, pixels);
    }

    public static TheoryData<string, byte[], string> BadSheets()
    {
        var good = Ase.Rgba();
        var damaged = (byte[])good.Clone();
        // The zlib stream of the child's compressed cel in frame 0 (after its header bytes).
        var at = Ase.CompressedCelOffset(good);
        for (var i = 0; i < 6; i++) damaged[at + i] = 0xFF;
        return new TheoryData<string, byte[], string>
        {
            { "short.aseprite", good[..100], "the file is truncated: 100 bytes, shorter than the 128-byte header" },
            { "cut.aseprite", good[..(good.Length - 40)], "the file is truncated in frame 2 of 3" },
            { "magic.aseprite", Enumerable.Repeat((byte)7, 200).ToArray(), "the file is not an Aseprite file (wrong magic number)" },
            { "zlib.aseprite", damaged, "a compressed cel of frame 0" },
            { "huge.aseprite", Ase.HugeCel(), "frame 0 has a 5000 x 5000 cel, far larger than the 4 x 2 sprite" },
            { "cut.json", Encoding.UTF8.GetBytes(File.ReadAllText(Fixture("hero-hash.json"))[..300]), "the file is truncated or is not valid JSON" },
            { "noimage.json", Encoding.UTF8.GetBytes("""{"frames":[{"frame":{"x":0,"y":0,"w":1,"h":1}}],"meta":{"image":"gone.png"}}"""), "the image \"gone.png\" was not found" },
            { "badtag.json", Encoding.UTF8.GetBytes(File.ReadAllText(Fixture("hero-hash.json")).Replace("\"to\": 2, \"direction\": \"pingpong\"", "\"to\": 7, \"direction\": \"pingpong\"")),
              "tag \"run\" spans frames 0 to 7, but the sheet has frames 0 to 2" },
            { "sheet.png", new byte[] { 1 }, "\".png\" is not a sprite sheet format" },
        };
    }

    [Theory]
    [MemberData(nameof(BadSheets))]
    public void BrokenSheetsNameTheFileAndTheProblem(string name, byte[] content, string problem)
    {
        var file = WriteTemp(name, content);
        var error = Assert.Throws<ContentLoadException>(() => SpriteSheet.Load(file));
        Assert.StartsWith(file + ": ", error.Message);
        Assert.Contains(problem, error.Message);
    }

    // One folder per test process; those of test processes that have ended are removed.
    private static readonly Lazy<string> TempRoot = new(() =>
    {
        foreach (var old in Directory.GetDirectories(Path.GetTempPath(), "quorvane-toolkit-tests-*"))
        {
            if (!int.TryParse(old[(old.LastIndexOf('-') + 1)..], out var pid) || pid == Environment.ProcessId) continue;
            try
            {
                using var process = System.Diagnostics.Process.GetProcessById(pid);
            }
            catch (ArgumentException)
            {
                try { Directory.Delete(old, recursive: true); } catch (Exception e) when (e is IOException or UnauthorizedAccessException) { }
            }
        }
        return Path.Combine(Path.GetTempPath(), "quorvane-toolkit-tests-" + Environment.ProcessId);
    });

    /// <summary>A file in a folder of its own beside copies of the fixtures (broken files may name them).</summary>
    internal static string WriteTemp(string name, byte[] content)
    {
        var folder = Path.Combine(TempRoot.Value, Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(folder);
        foreach (var fixture in Directory.GetFiles(Path.GetDirectoryName(Fixture("x"))!)) File.Copy(fixture, Path.Combine(folder, Path.GetFileName(fixture)));
        var path = Path.Combine(folder, name);
        File.WriteAllBytes(path, content);
        return path;
    }

    /// <summary>Aseprite files written field by field from the published file format.</summary>
    internal static class Ase
    {
        private static byte[] Join(params byte[][] parts) => parts.SelectMany(p => p).ToArray();
        private static byte[] U16(int v) => BitConverter.GetBytes((ushort)v);
        private static byte[] S16(int v) => BitConverter.GetBytes((short)v);
        private static byte[] U32(long v) => BitConverter.GetBytes((uint)v);
        private static byte[] Zeros(int n) => new byte[n];
        private static byte[] Str(string s) => Join(U16(Encoding.UTF8.GetByteCount(s)), Encoding.UTF8.GetBytes(s));
        private static byte[] Chunk(int type, byte[] data) => Join(U32(data.Length + 6), U16(type), data);

        private static byte[] Frame(int durationMs, params byte[][] chunks)
        {
            var body = Join(chunks);
            return Join(U32(16 + body.Length), U16(0xF1FA), U16(chunks.Length), U16(durationMs), Zeros(2), U32(chunks.Length), body);
        }

        private static byte[] File(int width, int height, int depth, int transparentIndex, params byte[][] frames)
        {
            var body = Join(frames);
            var header = Join(U32(128 + body.Length), U16(0xA5E0), U16(frames.Length), U16(width), U16(height), U16(depth),
                U32(1) /* layer opacity is valid */, U16(100), U32(0), U32(0), new[] { (byte)transparentIndex }, Zeros(3),
                U16(depth == 8 ? 2 : 0), new byte[] { 1, 1 }, S16(0), S16(0), U16(16), U16(16), Zeros(84));
            return Join(header, body);
        }

        private static byte[] Layer(int flags, int type, int level, int opacity, string name) =>
            Chunk(0x2004, Join(U16(flags), U16(type), U16(level), U16(0), U16(0), U16(0), new[] { (byte)opacity }, Zeros(3), Str(name)));

        private static byte[] RawCel(int layer, int x, int y, int w, int h, byte[] pixels) =>
            Chunk(0x2005, Join(U16(layer), S16(x), S16(y), new byte[] { 255 }, U16(0), S16(0), Zeros(5), U16(w), U16(h), pixels));

        private static byte[] CompressedCel(int layer, int x, int y, int w, int h, byte[] pixels)
        {
            using var packed = new MemoryStream();
            using (var z = new ZLibStream(packed, CompressionLevel.Optimal, leaveOpen: true)) z.Write(pixels);
            return Chunk(0x2005, Join(U16(layer), S16(x), S16(y), new byte[] { 255 }, U16(2), S16(0), Zeros(5), U16(w), U16(h), packed.ToArray()));
        }

        private static byte[] Fill(int count, params byte[] rgba) => Enumerable.Range(0, count).SelectMany(_ => rgba).ToArray();

        /// <summary>4 x 2 RGBA, 3 frames; layers: background, a group with a half-opaque child, a hidden one.</summary>
        public static byte[] Rgba()
        {
            var tags = Chunk(0x2018, Join(U16(2), Zeros(8),
                U16(0), U16(2), new byte[] { 2 }, U16(0), Zeros(6), Zeros(3), Zeros(1), Str("walk"),
                U16(1), U16(2), new byte[] { 0 }, U16(1), Zeros(6), Zeros(3), Zeros(1), Str("once")));
            var slice = Chunk(0x2022, Join(U32(1), U32(2), U32(0), Str("pivot"), U32(0), U32(0), U32(0), U32(4), U32(2), U32(2), U32(2)));
            return File(4, 2, 32, 0,
                Frame(100,
                    Layer(1 | 8, 0, 0, 255, "back"), Layer(1, 1, 0, 255, "group"), Layer(1, 0, 1, 128, "child"), Layer(0, 0, 0, 255, "hidden"),
                    RawCel(0, 0, 0, 4, 2, Fill(8, 255, 0, 0, 255)),
                    CompressedCel(2, 1, 0, 2, 1, Fill(2, 0, 0, 255, 255)),
                    RawCel(3, 0, 0, 4, 2, Fill(8, 0, 255, 0, 255)),
                    tags, slice),
                Frame(200, CompressedCel(0, 0, 0, 4, 2, Fill(8, 0, 255, 0, 255))),
                Frame(50, Chunk(0x2005, Join(U16(0), S16(0), S16(0), new byte[] { 255 }, U16(1), S16(0), Zeros(5), U16(0)))));
        }

        public static int CompressedCelOffset(byte[] file)
        {
            // Header, frame header, four layer chunks and the raw cel, then the compressed cel's 26 bytes of fields.
            var at = 128 + 16;
            for (var i = 0; i < 5; i++) at += BinaryPrimitives.ReadInt32LittleEndian(file.AsSpan(at));
            return at + 6 + 20;
        }

        /// <summary>A cel that claims 5000 x 5000 pixels on a 4 x 2 sprite.</summary>
        public static byte[] HugeCel() =>
            File(4, 2, 32, 0, Frame(100, Layer(1, 0, 0, 255, "a"), RawCel(0, 0, 0, 5000, 5000, Array.Empty<byte>())));

        /// <summary>2 x 1 indexed: palette entry 1 and the transparent index 0.</summary>
        public static byte[] Indexed()
        {
            var palette = Chunk(0x2019, Join(U32(2), U32(0), U32(1), Zeros(8),
                U16(0), new byte[] { 0, 0, 0, 255 }, U16(1), new byte[] { 10, 20, 30, 255 }, Str("ink")));
            return File(2, 1, 8, 0, Frame(100, palette, Layer(1, 0, 0, 255, "ink"), RawCel(0, 0, 0, 2, 1, new byte[] { 1, 0 })));
        }
    }

    /// <summary>Reads back the unfiltered RGBA PNGs the sheet loader writes; pixels as 0xRRGGBBAA.</summary>
    internal static class Png
    {
        public static (int Width, int Height, uint[] Pixels) Decode(byte[] png)
        {
            int width = 0, height = 0;
            using var idat = new MemoryStream();
            for (var at = 8; at < png.Length;)
            {
                var length = BinaryPrimitives.ReadInt32BigEndian(png.AsSpan(at));
                var type = Encoding.ASCII.GetString(png, at + 4, 4);
                if (type == "IHDR")
                {
                    width = BinaryPrimitives.ReadInt32BigEndian(png.AsSpan(at + 8));
                    height = BinaryPrimitives.ReadInt32BigEndian(png.AsSpan(at + 12));
                }
                if (type == "IDAT") idat.Write(png, at + 8, length);
                at += 12 + length;
            }
            idat.Position = 0;
            using var raw = new MemoryStream();
            using (var z = new ZLibStream(idat, CompressionMode.Decompress)) z.CopyTo(raw);
            var bytes = raw.ToArray();
            var pixels = new uint[width * height];
            for (var y = 0; y < height; y++)
            {
                Assert.Equal(0, bytes[y * (width * 4 + 1)]);
                for (var x = 0; x < width; x++) pixels[y * width + x] = BinaryPrimitives.ReadUInt32BigEndian(bytes.AsSpan(y * (width * 4 + 1) + 1 + x * 4));
            }
            return (width, height, pixels);
        }
    }
}
