using System.Diagnostics;
using System.Text;
using Quorvane;
using Quorvane.Wire;

// Host time to draw a 200 x 200 tile map with 3 layers (every cell filled, some tiles flipped
// and animated) through a 1280 x 720 camera that pans every frame: map.Draw for each layer
// and the frame's lines written out, per frame; and the bytes allocated per steady frame.
//   dotnet run -c Release --project bench/csharp/TileMapBench [-- frames]
var frames = args.Length > 0 ? int.Parse(args[0]) : 400;
const int Size = 200;
var folder = Path.Combine(Path.GetTempPath(), "quorvane-tilemap-bench-" + Environment.ProcessId);
Directory.CreateDirectory(folder);
try
{
    File.WriteAllBytes(Path.Combine(folder, "tiles.png"), Array.Empty<byte>());
    foreach (var tile in new[] { 16, 32 })
    {
        var path = Path.Combine(folder, $"map{tile}.tmj");
        File.WriteAllText(path, MapJson(tile));
        var map = TileMap.Load(path);
        var writer = new LineWriter();
        var camera = new Camera { ViewWidth = 1280, ViewHeight = 720 };
        var graphics = new Graphics(writer, pathIds: true) { View = camera };
        var sprites = 0;
        void Frame(int f)
        {
            // A slow diagonal pan across the map and back, off whole pixels.
            var t = (f % 600) / 600f;
            camera.X = (Size * tile - 1280) * (t < 0.5f ? t * 2 : 2 - t * 2) + 0.37f;
            camera.Y = (Size * tile - 720) * (t < 0.5f ? t * 2 : 2 - t * 2) + 0.61f;
            map.Update(1f / 60f);
            map.Draw(graphics, "back");
            map.Draw(graphics, "middle");
            map.Draw(graphics, "front");
        }
        for (var f = 0; f < 200; f++) { Frame(f); writer.FlushTo(Stream.Null); }   // let the JIT settle
        var times = new double[frames];
        var allocated = GC.GetAllocatedBytesForCurrentThread();
        long bytes = 0;
        for (var f = 0; f < frames; f++)
        {
            var start = Stopwatch.GetTimestamp();
            Frame(f);
            times[f] = Stopwatch.GetElapsedTime(start).TotalMilliseconds;
            bytes += writer.Written.Length;
            foreach (var b in writer.Written) sprites += b == (byte)'\n' ? 1 : 0;
            writer.FlushTo(Stream.Null);
            if (f == 0) allocated = GC.GetAllocatedBytesForCurrentThread();
        }
        allocated = (GC.GetAllocatedBytesForCurrentThread() - allocated) / Math.Max(1, frames - 1);
        Array.Sort(times);
        Console.WriteLine($"tile={tile}px lines/frame={sprites / frames} ms/frame min={times[0]:F3} median={times[frames / 2]:F3} " +
                          $"p90={times[frames * 9 / 10]:F3} max={times[^1]:F3} bytes/frame={bytes / frames} alloc/frame={allocated} B");
    }
}
finally
{
    Directory.Delete(folder, recursive: true);
}

static string MapJson(int tile)
{
    // Layer "back" fully covered; "middle" every other cell with flips; "front" sparse, with animated tiles.
    string Data(Func<int, int, uint> gid)
    {
        var text = new StringBuilder();
        for (var y = 0; y < Size; y++)
            for (var x = 0; x < Size; x++) text.Append(x + y == 0 ? "" : ",").Append(gid(x, y));
        return text.ToString();
    }
    string Layer(string name, Func<int, int, uint> gid) =>
        $"{{\"type\":\"tilelayer\",\"name\":\"{name}\",\"x\":0,\"y\":0,\"width\":{Size},\"height\":{Size},\"data\":[{Data(gid)}]}}";
    return $$"""
    {"type":"map","version":"1.10","orientation":"orthogonal","infinite":false,"width":{{Size}},"height":{{Size}},
     "tilewidth":{{tile}},"tileheight":{{tile}},
     "tilesets":[{"firstgid":1,"name":"t","tilewidth":{{tile}},"tileheight":{{tile}},"tilecount":64,"columns":8,"image":"tiles.png",
       "tiles":[{"id":5,"animation":[{"tileid":5,"duration":100},{"tileid":6,"duration":100}]}]}],
     "layers":[{{Layer("back", (x, y) => (uint)(1 + (x * 7 + y) % 64))}},
               {{Layer("middle", (x, y) => (x + y) % 2 == 0 ? (uint)(1 + x % 8) | ((x % 3 == 0) ? 0x80000000u : 0u) : 0u)}},
               {{Layer("front", (x, y) => x % 5 == 0 && y % 3 == 0 ? 6u : 0u)}}]}
    """;
}
