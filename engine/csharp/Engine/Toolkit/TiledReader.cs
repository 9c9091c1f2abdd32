using System.Globalization;
using System.IO.Compression;
using System.Numerics;
using System.Text.Json;
using System.Xml.Linq;

namespace Quorvane;

/// <summary>
/// Tiled maps: JSON (.tmj/.json) and XML (.tmx), orthogonal, with embedded or external
/// tilesets (.tsj/.tsx), finite or infinite (chunked) tile layers in CSV, plain XML or
/// base64 (uncompressed, zlib, gzip), groups, object layers, properties and animations.
/// </summary>
internal static class TiledReader
{
    // Everything a tileset says, before its tiles are made.
    private sealed class TilesetSpec
    {
        public string Name = string.Empty;
        public int FirstId, TileWidth, TileHeight, TileCount, Columns, Margin, Spacing, OffsetX, OffsetY;
        public string? Image;                     // full path
        public int ImageWidth;
        public Properties Properties = Properties.Empty;
        public readonly SortedDictionary<int, TileSpec> Tiles = new();
    }

    private sealed class TileSpec
    {
        public string Type = string.Empty;
        public Properties Properties = Properties.Empty;
        public string? Image;                     // full path, collection tilesets
        public int ImageWidth, ImageHeight;
        public RectF? Rect;                       // sub-rectangle of its image (Tiled 1.9)
        public List<TileFrame> Frames = new();
    }

    // What a group passes down to the layers in it.
    private readonly record struct Inherited(Vector2 Offset, float Opacity, bool Visible, Vector2 Parallax, Color Tint);

    private static readonly Inherited Top = new(Vector2.Zero, 1f, true, Vector2.One, Color.White);

    public static TileMap Load(string file, byte[] bytes, bool xml)
    {
        var map = new MapBuilder(file);
        var offsets = new Dictionary<Tileset, (int, int)>();
        if (xml)
        {
            var root = ContentFiles.ParseXml(file, bytes).Root!;
            if (root.Name.LocalName != "map") throw map.Fail($"the file is not a Tiled map (its root element is <{root.Name.LocalName}>)");
            ReadHeader(map, Attr(root, "version"), Attr(root, "orientation"), Int(map, root, "tilewidth"), Int(map, root, "tileheight"),
                Attr(root, "infinite") == "1", Int(map, root, "width"), Int(map, root, "height"), Attr(root, "backgroundcolor"));
            map.Properties = XmlProperties(map, root);
            foreach (var element in root.Elements("tileset")) AddTileset(map, offsets, XmlTileset(map, file, element, Int(map, element, "firstgid")));
            XmlLayers(map, offsets, root, Top);
        }
        else
        {
            using var document = ContentFiles.ParseJson(file, bytes);
            var root = document.RootElement;
            if (root.ValueKind != JsonValueKind.Object || Str(root, "type") is not (null or "map"))
            {
                throw map.Fail("the file is not a Tiled map (no \"type\": \"map\")");
            }
            var version = root.TryGetProperty("version", out var v) ? v.ValueKind == JsonValueKind.Number ? v.GetRawText() : v.GetString() : null;
            ReadHeader(map, version, Str(root, "orientation"), Int(map, root, "tilewidth"), Int(map, root, "tileheight"),
                Bool(root, "infinite"), Int(map, root, "width"), Int(map, root, "height"), Str(root, "backgroundcolor"));
            map.Properties = JsonProperties(map, root);
            foreach (var element in Array(map, root, "tilesets")) AddTileset(map, offsets, JsonTileset(map, file, element, Int(map, element, "firstgid")));
            JsonLayers(map, offsets, root, Top);
        }
        return map.Build();
    }

    private static void ReadHeader(MapBuilder map, string? version, string? orientation, int tileWidth, int tileHeight,
        bool infinite, int width, int height, string? background)
    {
        if (version is not null && !version.Split('.')[0].Equals("1", StringComparison.Ordinal))
        {
            throw map.Fail($"map format version {version} is not supported (this reader knows version 1.x, written by Tiled 1.0 and later)");
        }
        if (orientation is not (null or "orthogonal"))
        {
            throw map.Fail($"the orientation \"{orientation}\" is not supported (only orthogonal maps are)");
        }
        map.TileWidth = tileWidth;
        map.TileHeight = tileHeight;
        if (tileWidth <= 0 || tileHeight <= 0) throw map.Fail($"the tile size {tileWidth} x {tileHeight} is not positive");
        if (!infinite) map.Area = (0, 0, width, height);
        MapBuilder.CheckCells(map, "(the map)", width, height);
        map.Background = ContentFiles.ArgbColor(background);
    }

    // ---- tilesets ------------------------------------------------------------------------

    private static void AddTileset(MapBuilder map, Dictionary<Tileset, (int, int)> offsets, TilesetSpec spec)
    {
        if (spec.TileWidth <= 0 || spec.TileHeight <= 0) throw map.Fail($"tileset \"{spec.Name}\" has no tile size");
        if (spec.FirstId <= 0) throw map.Fail($"tileset \"{spec.Name}\" has no firstgid");
        var set = new Tileset(spec.Name, spec.FirstId, spec.TileWidth, spec.TileHeight,
            spec.Image is null ? null : ContentFiles.TexturePath(spec.Image), spec.Properties);
        map.Tilesets.Add(set);
        offsets[set] = (spec.OffsetX, spec.OffsetY);
        var made = new Dictionary<int, Tile>();
        if (spec.Image is not null)
        {
            var columns = spec.Columns;
            if (columns <= 0 && spec.ImageWidth > 0)
            {
                columns = Math.Max(1, (spec.ImageWidth - 2 * spec.Margin + spec.Spacing) / (spec.TileWidth + spec.Spacing));
            }
            if (columns <= 0) throw map.Fail($"tileset \"{spec.Name}\" gives neither its columns nor its image width");
            var count = spec.TileCount > 0 ? spec.TileCount : spec.Tiles.Count == 0 ? 0 : spec.Tiles.Keys.Max() + 1;
            for (var id = 0; id < count; id++)
            {
                var tileSpec = spec.Tiles.GetValueOrDefault(id);
                var source = new RectF(spec.Margin + id % columns * (spec.TileWidth + spec.Spacing),
                    spec.Margin + id / columns * (spec.TileHeight + spec.Spacing), spec.TileWidth, spec.TileHeight);
                made[id] = new Tile(set, id, set.Image!, source, spec.TileWidth, spec.TileHeight,
                    tileSpec?.Type ?? string.Empty, tileSpec?.Properties ?? Properties.Empty);
            }
        }
        else
        {
            foreach (var (id, tileSpec) in spec.Tiles)
            {
                if (tileSpec.Image is null) throw map.Fail($"tile {id} of the image collection \"{spec.Name}\" has no image");
                var rect = tileSpec.Rect;
                var width = (int)(rect?.Width ?? tileSpec.ImageWidth);
                var height = (int)(rect?.Height ?? tileSpec.ImageHeight);
                if (width <= 0 || height <= 0)
                {
                    var size = ContentFiles.PngSize(tileSpec.Image) ?? (spec.TileWidth, spec.TileHeight);
                    (width, height) = size;
                }
                made[id] = new Tile(set, id, ContentFiles.TexturePath(tileSpec.Image), rect, width, height, tileSpec.Type, tileSpec.Properties);
            }
        }
        foreach (var tile in made.Values) map.AddTile(tile);
        foreach (var (id, tileSpec) in spec.Tiles)
        {
            if (tileSpec.Frames.Count == 0 || !made.TryGetValue(id, out var tile)) continue;
            foreach (var frame in tileSpec.Frames)
            {
                if (!made.ContainsKey(frame.TileId)) throw map.Fail($"the animation of tile {id} in tileset \"{spec.Name}\" shows tile {frame.TileId}, which the tileset does not have");
            }
            tile.Animation = tileSpec.Frames.ToArray();
        }
    }

    private static TilesetSpec JsonTileset(MapBuilder map, string file, JsonElement element, int firstId)
    {
        if (Str(element, "source") is { } source)
        {
            var path = ContentFiles.Beside(file, source);
            var external = ExternalTileset(map, path, source);
            if (path.EndsWith(".tsx", StringComparison.OrdinalIgnoreCase)) return XmlTilesetFile(map, path, external, firstId);
            using var document = ContentFiles.ParseJson(path, external);
            if (document.RootElement.ValueKind != JsonValueKind.Object) throw new ContentLoadException(path, "the file is not a Tiled tileset");
            return JsonTileset(map, path, document.RootElement, firstId);
        }
        var spec = new TilesetSpec
        {
            FirstId = firstId, Name = Str(element, "name") ?? string.Empty,
            TileWidth = Int(map, element, "tilewidth"), TileHeight = Int(map, element, "tileheight"),
            TileCount = Int(map, element, "tilecount"), Columns = Int(map, element, "columns"),
            Margin = Int(map, element, "margin"), Spacing = Int(map, element, "spacing"),
            ImageWidth = Int(map, element, "imagewidth"), Properties = JsonProperties(map, element),
        };
        if (Str(element, "image") is { Length: > 0 } image) spec.Image = Image(file, image, spec.Name);
        if (element.TryGetProperty("tileoffset", out var offset) && offset.ValueKind == JsonValueKind.Object)
        {
            spec.OffsetX = Int(map, offset, "x");
            spec.OffsetY = Int(map, offset, "y");
        }
        foreach (var tile in Array(map, element, "tiles"))
        {
            var ts = new TileSpec
            {
                Type = Str(tile, "class") ?? Str(tile, "type") ?? string.Empty,
                Properties = JsonProperties(map, tile),
                ImageWidth = Int(map, tile, "imagewidth"), ImageHeight = Int(map, tile, "imageheight"),
            };
            if (Str(tile, "image") is { Length: > 0 } tileImage) ts.Image = Image(file, tileImage, spec.Name);
            if (tile.TryGetProperty("width", out _) && tile.TryGetProperty("height", out _))
            {
                ts.Rect = new RectF(Int(map, tile, "x"), Int(map, tile, "y"), Int(map, tile, "width"), Int(map, tile, "height"));
            }
            foreach (var frame in Array(map, tile, "animation"))
            {
                ts.Frames.Add(new TileFrame(Int(map, frame, "tileid"), Int(map, frame, "duration") / 1000f));
            }
            spec.Tiles[Int(map, tile, "id")] = ts;
        }
        return spec;
    }

    private static byte[] ExternalTileset(MapBuilder map, string path, string source)
    {
        if (!File.Exists(path)) throw map.Fail($"the tileset \"{source}\" was not found (looked for {path})");
        return ContentFiles.ReadAll(path);
    }

    private static TilesetSpec XmlTilesetFile(MapBuilder map, string path, byte[] bytes, int firstId)
    {
        var root = ContentFiles.ParseXml(path, bytes).Root!;
        if (root.Name.LocalName != "tileset") throw new ContentLoadException(path, "the file is not a Tiled tileset");
        return XmlTileset(map, path, root, firstId);
    }

    private static TilesetSpec XmlTileset(MapBuilder map, string file, XElement element, int firstId)
    {
        if (Attr(element, "source") is { } source)
        {
            var path = ContentFiles.Beside(file, source);
            var bytes = ExternalTileset(map, path, source);
            if (path.EndsWith(".tsx", StringComparison.OrdinalIgnoreCase)) return XmlTilesetFile(map, path, bytes, firstId);
            using var document = ContentFiles.ParseJson(path, bytes);
            return JsonTileset(map, path, document.RootElement, firstId);
        }
        var spec = new TilesetSpec
        {
            FirstId = firstId, Name = Attr(element, "name") ?? string.Empty,
            TileWidth = Int(map, element, "tilewidth"), TileHeight = Int(map, element, "tileheight"),
            TileCount = Int(map, element, "tilecount"), Columns = Int(map, element, "columns"),
            Margin = Int(map, element, "margin"), Spacing = Int(map, element, "spacing"),
            Properties = XmlProperties(map, element),
        };
        if (element.Element("image") is { } image && Attr(image, "source") is { Length: > 0 } imageSource)
        {
            spec.Image = Image(file, imageSource, spec.Name);
            spec.ImageWidth = Int(map, image, "width");
        }
        if (element.Element("tileoffset") is { } offset)
        {
            spec.OffsetX = Int(map, offset, "x");
            spec.OffsetY = Int(map, offset, "y");
        }
        foreach (var tile in element.Elements("tile"))
        {
            var ts = new TileSpec
            {
                Type = Attr(tile, "class") ?? Attr(tile, "type") ?? string.Empty,
                Properties = XmlProperties(map, tile),
            };
            if (tile.Element("image") is { } tileImage && Attr(tileImage, "source") is { Length: > 0 } tileSource)
            {
                ts.Image = Image(file, tileSource, spec.Name);
                ts.ImageWidth = Int(map, tileImage, "width");
                ts.ImageHeight = Int(map, tileImage, "height");
            }
            if (Attr(tile, "width") is not null && Attr(tile, "height") is not null)
            {
                ts.Rect = new RectF(Int(map, tile, "x"), Int(map, tile, "y"), Int(map, tile, "width"), Int(map, tile, "height"));
            }
            foreach (var frame in tile.Element("animation")?.Elements("frame") ?? Enumerable.Empty<XElement>())
            {
                ts.Frames.Add(new TileFrame(Int(map, frame, "tileid"), Int(map, frame, "duration") / 1000f));
            }
            spec.Tiles[Int(map, tile, "id")] = ts;
        }
        return spec;
    }

    private static string Image(string file, string image, string tileset)
    {
        var path = ContentFiles.Beside(file, image);
        if (!File.Exists(path)) throw new ContentLoadException(file, $"the image \"{image}\" of tileset \"{tileset}\" was not found (looked for {path})");
        return path;
    }

    // ---- layers --------------------------------------------------------------------------

    private static Inherited Combine(Inherited outer, Vector2 offset, float opacity, bool visible, Vector2 parallax, Color? tint)
    {
        var t = tint ?? Color.White;
        var o = outer.Tint;
        return new Inherited(outer.Offset + offset, outer.Opacity * opacity, outer.Visible && visible, outer.Parallax * parallax,
            new Color((byte)(o.R * t.R / 255), (byte)(o.G * t.G / 255), (byte)(o.B * t.B / 255), (byte)(o.A * t.A / 255)));
    }

    private static void Apply(TileLayer layer, Inherited style, Properties properties)
    {
        layer.Offset = style.Offset;
        layer.Opacity = style.Opacity;
        layer.Visible = style.Visible;
        layer.Parallax = style.Parallax;
        layer.Tint = style.Tint;
        layer.Properties = properties;
    }

    private static void JsonLayers(MapBuilder map, Dictionary<Tileset, (int, int)> offsets, JsonElement parent, Inherited outer)
    {
        foreach (var element in Array(map, parent, "layers"))
        {
            var name = Str(element, "name") ?? string.Empty;
            var style = Combine(outer, new Vector2(Float(map, element, "offsetx"), Float(map, element, "offsety")),
                Float(map, element, "opacity", 1f), !element.TryGetProperty("visible", out var vis) || vis.ValueKind != JsonValueKind.False,
                new Vector2(Float(map, element, "parallaxx", 1f), Float(map, element, "parallaxy", 1f)),
                ContentFiles.ArgbColor(Str(element, "tintcolor")));
            switch (Str(element, "type"))
            {
                case "tilelayer":
                {
                    var encoding = Str(element, "encoding");
                    var compression = Str(element, "compression");
                    var chunks = new List<(int X, int Y, int W, int H, uint[] Gids)>();
                    if (element.TryGetProperty("chunks", out var chunkArray))
                    {
                        foreach (var chunk in Array(map, element, "chunks"))
                        {
                            int w = Int(map, chunk, "width"), h = Int(map, chunk, "height");
                            chunks.Add((Int(map, chunk, "x"), Int(map, chunk, "y"), w, h,
                                JsonData(map, name, chunk, encoding, compression, w, h)));
                        }
                    }
                    else
                    {
                        int w = Int(map, element, "width"), h = Int(map, element, "height");
                        chunks.Add((Int(map, element, "x"), Int(map, element, "y"), w, h, JsonData(map, name, element, encoding, compression, w, h)));
                    }
                    Apply(Merge(map, offsets, name, chunks), style, JsonProperties(map, element));
                    break;
                }
                case "objectgroup":
                    foreach (var o in Array(map, element, "objects")) map.Objects.Add(JsonObject(map, o, name, style.Offset));
                    break;
                case "group":
                    JsonLayers(map, offsets, element, style);
                    break;
            }
        }
    }

    private static void XmlLayers(MapBuilder map, Dictionary<Tileset, (int, int)> offsets, XElement parent, Inherited outer)
    {
        foreach (var element in parent.Elements())
        {
            var kind = element.Name.LocalName;
            if (kind is not ("layer" or "objectgroup" or "group")) continue;
            var name = Attr(element, "name") ?? string.Empty;
            var style = Combine(outer, new Vector2(Float(map, element, "offsetx"), Float(map, element, "offsety")),
                Float(map, element, "opacity", 1f), Attr(element, "visible") != "0",
                new Vector2(Float(map, element, "parallaxx", 1f), Float(map, element, "parallaxy", 1f)),
                ContentFiles.ArgbColor(Attr(element, "tintcolor")));
            switch (kind)
            {
                case "layer":
                {
                    var data = element.Element("data") ?? throw map.Fail($"layer \"{name}\" has no <data>");
                    var encoding = Attr(data, "encoding");
                    var compression = Attr(data, "compression");
                    var chunks = new List<(int, int, int, int, uint[])>();
                    if (data.Elements("chunk").Any())
                    {
                        foreach (var chunk in data.Elements("chunk"))
                        {
                            int w = Int(map, chunk, "width"), h = Int(map, chunk, "height");
                            chunks.Add((Int(map, chunk, "x"), Int(map, chunk, "y"), w, h, XmlData(map, name, chunk, encoding, compression, w, h)));
                        }
                    }
                    else
                    {
                        int w = Int(map, element, "width"), h = Int(map, element, "height");
                        chunks.Add((0, 0, w, h, XmlData(map, name, data, encoding, compression, w, h)));
                    }
                    Apply(Merge(map, offsets, name, chunks), style, XmlProperties(map, element));
                    break;
                }
                case "objectgroup":
                    foreach (var o in element.Elements("object")) map.Objects.Add(XmlObject(map, o, name, style.Offset));
                    break;
                case "group":
                    XmlLayers(map, offsets, element, style);
                    break;
            }
        }
    }

    /// <summary>Chunks (or the one block of a finite layer) into one dense layer over their bounding box.</summary>
    private static TileLayer Merge(MapBuilder map, Dictionary<Tileset, (int, int)> offsets, string name,
        List<(int X, int Y, int W, int H, uint[] Gids)> chunks)
    {
        if (chunks.Count == 0) return map.GridLayer(name, 0, 0, 0, 0, System.Array.Empty<uint>(), offsets);
        if (chunks.Count == 1 && chunks[0].X == 0 && chunks[0].Y == 0)
        {
            return map.GridLayer(name, 0, 0, chunks[0].W, chunks[0].H, chunks[0].Gids, offsets);
        }
        long left = chunks.Min(c => (long)c.X), top = chunks.Min(c => (long)c.Y);
        long right = chunks.Max(c => (long)c.X + c.W), bottom = chunks.Max(c => (long)c.Y + c.H);
        MapBuilder.CheckCells(map, name, right - left, bottom - top);
        int columns = (int)(right - left), rows = (int)(bottom - top);
        var gids = new uint[columns * rows];
        foreach (var (x, y, w, h, data) in chunks)
        {
            for (var r = 0; r < h; r++) System.Array.Copy(data, r * w, gids, (y - top + r) * columns + (x - left), w);
        }
        return map.GridLayer(name, (int)left, (int)top, columns, rows, gids, offsets);
    }

    private static uint[] JsonData(MapBuilder map, string layer, JsonElement element, string? encoding, string? compression, int w, int h)
    {
        MapBuilder.CheckCells(map, layer, w, h);
        if (!element.TryGetProperty("data", out var data)) throw map.Fail($"layer \"{layer}\" has no data");
        if (data.ValueKind == JsonValueKind.Array)
        {
            var gids = new uint[data.GetArrayLength()];
            var i = 0;
            foreach (var item in data.EnumerateArray())
            {
                if (item.ValueKind != JsonValueKind.Number || !item.TryGetUInt32(out gids[i++]))
                {
                    throw map.Fail($"layer \"{layer}\" has a tile id that is not a whole number: {item.GetRawText()}");
                }
            }
            return CheckCount(map, layer, gids, w, h);
        }
        if (data.ValueKind != JsonValueKind.String) throw map.Fail($"layer \"{layer}\" has data that is neither a list nor a text");
        if (encoding is not (null or "base64")) throw map.Fail($"layer \"{layer}\" has the unknown encoding \"{encoding}\"");
        return Base64(map, layer, data.GetString()!, compression, w, h);
    }

    private static uint[] XmlData(MapBuilder map, string layer, XElement data, string? encoding, string? compression, int w, int h)
    {
        MapBuilder.CheckCells(map, layer, w, h);
        switch (encoding)
        {
            case null:
            {
                var gids = data.Elements("tile").Select(t => (uint)Long(map, t, "gid")).ToArray();
                return CheckCount(map, layer, gids, w, h);
            }
            case "csv":
            {
                var text = data.Value;
                var parts = text.Split(',', StringSplitOptions.TrimEntries);
                if (parts.Length > 0 && parts[^1].Length == 0) parts = parts[..^1];
                var gids = new uint[parts.Length];
                for (var i = 0; i < parts.Length; i++)
                {
                    if (!uint.TryParse(parts[i], NumberStyles.None, CultureInfo.InvariantCulture, out gids[i]))
                    {
                        throw map.Fail($"layer \"{layer}\" has CSV data with \"{Shorten(parts[i])}\" where a tile id belongs");
                    }
                }
                return CheckCount(map, layer, gids, w, h);
            }
            case "base64":
                return Base64(map, layer, data.Value, compression, w, h);
            default:
                throw map.Fail($"layer \"{layer}\" has the unknown encoding \"{encoding}\"");
        }
    }

    private static uint[] Base64(MapBuilder map, string layer, string text, string? compression, int w, int h)
    {
        byte[] raw;
        try
        {
            raw = Convert.FromBase64String(text.Trim());
        }
        catch (FormatException e)
        {
            throw map.Fail($"layer \"{layer}\" has base64 data that is damaged", e);
        }
        if (compression is "zlib" or "gzip")
        {
            try
            {
                using var input = new MemoryStream(raw);
                using Stream inflate = compression == "zlib" ? new ZLibStream(input, CompressionMode.Decompress) : new GZipStream(input, CompressionMode.Decompress);
                using var output = new MemoryStream();
                // Read no more than the layer can hold: a small bomb must not fill memory.
                var buffer = new byte[81920];
                long limit = (long)w * h * 4 + 1, total = 0;
                int n;
                while (total < limit && (n = inflate.Read(buffer, 0, buffer.Length)) > 0)
                {
                    output.Write(buffer, 0, n);
                    total += n;
                }
                raw = output.ToArray();
            }
            catch (InvalidDataException e)
            {
                throw map.Fail($"layer \"{layer}\" has {compression} data that is truncated or damaged", e);
            }
            // A cut stream ends early without an error.
            if (raw.Length < (long)w * h * 4)
            {
                throw map.Fail($"layer \"{layer}\" has {compression} data that is truncated or damaged ({raw.Length / 4} of {(long)w * h} tiles)");
            }
        }
        else if (compression is "zstd")
        {
            throw map.Fail($"layer \"{layer}\" uses zstd compression, which is not supported (save with zlib, gzip or CSV)");
        }
        else if (!string.IsNullOrEmpty(compression))
        {
            throw map.Fail($"layer \"{layer}\" uses the unknown compression \"{compression}\"");
        }
        if (raw.Length != (long)w * h * 4)
        {
            throw map.Fail($"layer \"{layer}\" has {raw.Length / 4} tiles of data where {w} x {h} = {(long)w * h} were expected (truncated?)");
        }
        var gids = new uint[w * h];
        for (var i = 0; i < gids.Length; i++) gids[i] = System.Buffers.Binary.BinaryPrimitives.ReadUInt32LittleEndian(raw.AsSpan(i * 4));
        return gids;
    }

    private static uint[] CheckCount(MapBuilder map, string layer, uint[] gids, int w, int h)
    {
        if (gids.Length != (long)w * h)
        {
            throw map.Fail($"layer \"{layer}\" has {gids.Length} tiles of data where {w} x {h} = {(long)w * h} were expected (truncated?)");
        }
        return gids;
    }

    // ---- objects -------------------------------------------------------------------------

    private static MapObject MakeObject(MapBuilder map, int id, string name, string type, string layer, float x, float y,
        float w, float h, float rotation, uint gid, bool visible, MapObjectShape shape, List<Vector2> points, string text,
        Properties properties, Vector2 offset)
    {
        Tile? tile = null;
        if (gid != 0)
        {
            var tileId = gid & 0x0FFFFFFFu;
            tile = map.TileById(tileId) ?? throw map.Fail($"object {id} on layer \"{layer}\" uses tile id {tileId}, which no tileset of the map has");
            shape = MapObjectShape.Tile;
            if (w == 0 && h == 0) (w, h) = (tile.Width, tile.Height);
        }
        x += offset.X;
        y += offset.Y;
        // A tile object is placed by its bottom-left corner.
        var top = shape == MapObjectShape.Tile ? y - h : y;
        return new MapObject
        {
            Id = id, Name = name, Type = type, Layer = layer, Bounds = new RectF(x, top, w, h), Rotation = rotation,
            Position = new Vector2(x, y), Shape = shape, Tile = tile, Text = text, Visible = visible, Properties = properties,
            Points = points.Select(p => p + new Vector2(x, y)).ToArray(),
        };
    }

    private static MapObject JsonObject(MapBuilder map, JsonElement o, string layer, Vector2 offset)
    {
        var shape = MapObjectShape.Rectangle;
        var points = new List<Vector2>();
        if (Bool(o, "ellipse")) shape = MapObjectShape.Ellipse;
        if (Bool(o, "point")) shape = MapObjectShape.Point;
        foreach (var (key, kind) in new[] { ("polygon", MapObjectShape.Polygon), ("polyline", MapObjectShape.Polyline) })
        {
            if (!o.TryGetProperty(key, out _)) continue;
            shape = kind;
            foreach (var p in Array(map, o, key)) points.Add(new Vector2(Float(map, p, "x"), Float(map, p, "y")));
        }
        var text = string.Empty;
        if (o.TryGetProperty("text", out var t) && t.ValueKind == JsonValueKind.Object)
        {
            shape = MapObjectShape.Text;
            text = Str(t, "text") ?? string.Empty;
        }
        return MakeObject(map, Int(map, o, "id"), Str(o, "name") ?? string.Empty, Str(o, "class") ?? Str(o, "type") ?? string.Empty,
            layer, Float(map, o, "x"), Float(map, o, "y"), Float(map, o, "width"), Float(map, o, "height"), Float(map, o, "rotation"),
            (uint)Long(map, o, "gid"), !o.TryGetProperty("visible", out var v) || v.ValueKind != JsonValueKind.False,
            shape, points, text, JsonProperties(map, o), offset);
    }

    private static MapObject XmlObject(MapBuilder map, XElement o, string layer, Vector2 offset)
    {
        var shape = MapObjectShape.Rectangle;
        var points = new List<Vector2>();
        if (o.Element("ellipse") is not null) shape = MapObjectShape.Ellipse;
        if (o.Element("point") is not null) shape = MapObjectShape.Point;
        foreach (var (key, kind) in new[] { ("polygon", MapObjectShape.Polygon), ("polyline", MapObjectShape.Polyline) })
        {
            if (o.Element(key) is not { } poly) continue;
            shape = kind;
            foreach (var pair in (Attr(poly, "points") ?? string.Empty).Split(' ', StringSplitOptions.RemoveEmptyEntries))
            {
                var xy = pair.Split(',');
                if (xy.Length != 2 || !float.TryParse(xy[0], NumberStyles.Float, CultureInfo.InvariantCulture, out var px)
                    || !float.TryParse(xy[1], NumberStyles.Float, CultureInfo.InvariantCulture, out var py))
                {
                    throw map.Fail($"object {Attr(o, "id")} has the point \"{Shorten(pair)}\", which is not x,y");
                }
                points.Add(new Vector2(px, py));
            }
        }
        var text = string.Empty;
        if (o.Element("text") is { } t)
        {
            shape = MapObjectShape.Text;
            text = t.Value;
        }
        return MakeObject(map, Int(map, o, "id"), Attr(o, "name") ?? string.Empty, Attr(o, "class") ?? Attr(o, "type") ?? string.Empty,
            layer, Float(map, o, "x"), Float(map, o, "y"), Float(map, o, "width"), Float(map, o, "height"), Float(map, o, "rotation"),
            (uint)Long(map, o, "gid"), Attr(o, "visible") != "0", shape, points, text, XmlProperties(map, o), offset);
    }

    // ---- properties ----------------------------------------------------------------------

    private static Properties JsonProperties(MapBuilder map, JsonElement owner)
    {
        if (!owner.TryGetProperty("properties", out var list) || list.ValueKind != JsonValueKind.Array) return Properties.Empty;
        var values = new Dictionary<string, object>(StringComparer.Ordinal);
        foreach (var p in list.EnumerateArray())
        {
            var name = Str(p, "name") ?? string.Empty;
            if (!p.TryGetProperty("value", out var value)) continue;
            values[name] = Str(p, "type") switch
            {
                "int" or "object" => (object)Int(map, p, "value"),
                "float" => Float(map, p, "value"),
                "bool" => value.ValueKind == JsonValueKind.True,
                "color" => ContentFiles.ArgbColor(value.ValueKind == JsonValueKind.String ? value.GetString() : null) ?? Color.Transparent,
                "class" => JsonMembers(value),
                _ => value.ValueKind == JsonValueKind.String ? value.GetString()! : value.GetRawText(),
            };
        }
        return new Properties(values);
    }

    // Members of a class value carry no types: numbers, texts, flags and nested classes.
    private static Properties JsonMembers(JsonElement value)
    {
        var values = new Dictionary<string, object>(StringComparer.Ordinal);
        if (value.ValueKind != JsonValueKind.Object) return new Properties(values);
        foreach (var member in value.EnumerateObject()) values[member.Name] = JsonPlain(member.Value);
        return new Properties(values);
    }

    internal static object JsonPlain(JsonElement v) => v.ValueKind switch
    {
        JsonValueKind.Number when v.TryGetInt32(out var i) => i,
        JsonValueKind.Number => (float)v.GetDouble(),
        JsonValueKind.True => true,
        JsonValueKind.False => false,
        JsonValueKind.String => v.GetString()!,
        JsonValueKind.Object => JsonMembers(v),
        JsonValueKind.Array => v.EnumerateArray().Select(JsonPlain).ToArray(),
        _ => string.Empty,
    };

    private static Properties XmlProperties(MapBuilder map, XElement owner)
    {
        if (owner.Element("properties") is not { } list) return Properties.Empty;
        var values = new Dictionary<string, object>(StringComparer.Ordinal);
        foreach (var p in list.Elements("property"))
        {
            var name = Attr(p, "name") ?? string.Empty;
            var text = Attr(p, "value") ?? p.Value;
            values[name] = Attr(p, "type") switch
            {
                "int" or "object" => (object)Int(map, p, "value"),
                "float" => Float(map, p, "value"),
                "bool" => text == "true",
                "color" => ContentFiles.ArgbColor(text) ?? Color.Transparent,
                "class" => XmlProperties(map, p),
                _ => text,
            };
        }
        return new Properties(values);
    }

    // ---- fields --------------------------------------------------------------------------

    private static string Shorten(string text) => text.Length <= 40 ? text : text[..40] + "...";

    private static string? Attr(XElement e, string name) => e.Attribute(name)?.Value;

    private static string? Str(JsonElement e, string name) => JsonFields.Str(e, name);

    private static bool Bool(JsonElement e, string name) => JsonFields.IsTrue(e, name);

    private static IEnumerable<JsonElement> Array(MapBuilder map, JsonElement e, string name) => JsonFields.List(e, name, map.Fail);

    private static long Long(MapBuilder map, JsonElement e, string name) => (long)(JsonFields.Number(e, name, map.Fail) ?? 0);

    private static int Int(MapBuilder map, JsonElement e, string name) => JsonFields.Int(e, name, map.Fail);

    private static float Float(MapBuilder map, JsonElement e, string name, float fallback = 0f) => JsonFields.Float(e, name, map.Fail, fallback);

    private static long Long(MapBuilder map, XElement e, string name)
    {
        var text = Attr(e, name);
        if (text is null) return 0;
        if (double.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out var d) && Math.Abs(d) < 1e15) return (long)d;
        throw map.Fail($"{name}=\"{Shorten(text)}\" on <{e.Name.LocalName}> (line {((System.Xml.IXmlLineInfo)e).LineNumber}) is not a number");
    }

    private static int Int(MapBuilder map, XElement e, string name) => (int)Math.Clamp(Long(map, e, name), int.MinValue, int.MaxValue);

    private static float Float(MapBuilder map, XElement e, string name, float fallback = 0f)
    {
        var text = Attr(e, name);
        if (text is null) return fallback;
        if (float.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out var f) && float.IsFinite(f)) return f;
        throw map.Fail($"{name}=\"{Shorten(text)}\" on <{e.Name.LocalName}> (line {((System.Xml.IXmlLineInfo)e).LineNumber}) is not a number");
    }
}
