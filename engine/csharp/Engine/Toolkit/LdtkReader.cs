using System.Numerics;
using System.Text.Json;

namespace Quorvane;

/// <summary>
/// LDtk projects (.ldtk, format 1.x): one level per map, with its Tiles, AutoLayer, IntGrid
/// (values and auto tiles) and Entities layers, entity fields and level fields; levels
/// saved in separate files (.ldtkl) are followed.
/// </summary>
internal static class LdtkReader
{
    public static TileMap Load(string file, byte[] bytes, string? levelName)
    {
        var map = new MapBuilder(file);
        using var document = ContentFiles.ParseJson(file, bytes);
        var root = document.RootElement;
        if (root.ValueKind != JsonValueKind.Object || !root.TryGetProperty("jsonVersion", out var version) || version.ValueKind != JsonValueKind.String)
        {
            throw map.Fail("the file is not an LDtk project (it has no \"jsonVersion\")");
        }
        var versionText = version.GetString()!;
        if (!versionText.Split('.')[0].Equals("1", StringComparison.Ordinal))
        {
            throw map.Fail($"LDtk project version {versionText} is not supported (this reader knows version 1.x)");
        }
        var grid = Int(map, root, "defaultGridSize", 16);
        map.TileWidth = map.TileHeight = grid;
        if (grid <= 0) throw map.Fail($"the grid size {grid} is not positive");

        var levels = Objects(map, root, "levels").ToList();
        foreach (var world in Objects(map, root, "worlds")) levels.AddRange(Objects(map, world, "levels"));
        map.LevelNames.AddRange(levels.Select(l => Str(l, "identifier") ?? string.Empty));
        if (levels.Count == 0) throw map.Fail("the project has no levels");
        var index = levelName is null ? 0 : map.LevelNames.IndexOf(levelName);
        if (index < 0)
        {
            throw map.Fail($"the project has no level named \"{levelName}\"; its levels: {string.Join(", ", map.LevelNames.Select(n => $"\"{n}\""))}");
        }
        var defs = root.TryGetProperty("defs", out var d) && d.ValueKind == JsonValueKind.Object ? d : default;
        var tilesets = ReadTilesets(map, file, defs);
        var valueNames = ReadValueNames(map, defs);

        var level = levels[index];
        JsonDocument? external = null;
        try
        {
            if ((!level.TryGetProperty("layerInstances", out var layers) || layers.ValueKind == JsonValueKind.Null)
                && Str(level, "externalRelPath") is { } relPath)
            {
                var path = ContentFiles.Beside(file, relPath);
                if (!File.Exists(path)) throw map.Fail($"the level file \"{relPath}\" was not found (looked for {path})");
                external = ContentFiles.ParseJson(path, ContentFiles.ReadAll(path));
                level = external.RootElement;
            }
            ReadLevel(map, level, tilesets, valueNames);
        }
        finally
        {
            external?.Dispose();
        }
        return map.Build();
    }

    private static Dictionary<int, (Tileset Set, int Columns, int Grid, int Spacing, int Padding)> ReadTilesets(
        MapBuilder map, string file, JsonElement defs)
    {
        var sets = new Dictionary<int, (Tileset, int, int, int, int)>();
        var firstId = 1;
        foreach (var def in Objects(map, defs, "tilesets"))
        {
            var name = Str(def, "identifier") ?? string.Empty;
            // Tilesets without an image (LDtk's own icons) cannot be drawn from a file.
            if (Str(def, "relPath") is not { Length: > 0 } relPath) continue;
            var image = ContentFiles.Beside(file, relPath);
            if (!File.Exists(image)) throw map.Fail($"the image \"{relPath}\" of tileset \"{name}\" was not found (looked for {image})");
            int grid = Int(map, def, "tileGridSize", 0), spacing = Int(map, def, "spacing", 0), padding = Int(map, def, "padding", 0);
            int width = Int(map, def, "pxWid", 0), height = Int(map, def, "pxHei", 0);
            if (grid <= 0) throw map.Fail($"tileset \"{name}\" has no tile size");
            var columns = Math.Max(0, (width - 2 * padding + spacing) / (grid + spacing));
            var rows = Math.Max(0, (height - 2 * padding + spacing) / (grid + spacing));
            MapBuilder.CheckCells(map, $"(tileset {name})", columns, rows);

            var tags = new Dictionary<int, Dictionary<string, object>>();
            Dictionary<string, object> TagsOf(int id) => tags.TryGetValue(id, out var t) ? t : tags[id] = new Dictionary<string, object>(StringComparer.Ordinal);
            foreach (var tag in Objects(map, def, "enumTags"))
            {
                var value = Str(tag, "enumValueId") ?? string.Empty;
                if (tag.TryGetProperty("tileIds", out var ids) && ids.ValueKind == JsonValueKind.Array)
                {
                    foreach (var id in ids.EnumerateArray()) if (id.TryGetInt32(out var i)) TagsOf(i)[value] = true;
                }
            }
            foreach (var data in Objects(map, def, "customData")) TagsOf(Int(map, data, "tileId", -1))["data"] = Str(data, "data") ?? string.Empty;

            var set = new Tileset(name, firstId, grid, grid, ContentFiles.TexturePath(image), Properties.Empty);
            map.Tilesets.Add(set);
            var texture = set.Image!;
            for (var id = 0; id < columns * rows; id++)
            {
                var source = new RectF(padding + id % columns * (grid + spacing), padding + id / columns * (grid + spacing), grid, grid);
                var properties = tags.TryGetValue(id, out var p) ? new Properties(p) : Properties.Empty;
                map.AddTile(new Tile(set, id, texture, source, grid, grid, string.Empty, properties));
            }
            sets[Int(map, def, "uid", -1)] = (set, columns, grid, spacing, padding);
            firstId += Math.Max(1, columns * rows);
        }
        return sets;
    }

    private static Dictionary<int, Dictionary<int, string>> ReadValueNames(MapBuilder map, JsonElement defs)
    {
        var names = new Dictionary<int, Dictionary<int, string>>();
        foreach (var layer in Objects(map, defs, "layers"))
        {
            var values = new Dictionary<int, string>();
            foreach (var v in Objects(map, layer, "intGridValues")) values[Int(map, v, "value", 0)] = Str(v, "identifier") ?? string.Empty;
            names[Int(map, layer, "uid", -1)] = values;
        }
        return names;
    }

    private static void ReadLevel(MapBuilder map, JsonElement level,
        Dictionary<int, (Tileset Set, int Columns, int Grid, int Spacing, int Padding)> tilesets,
        Dictionary<int, Dictionary<int, string>> valueNames)
    {
        int width = Int(map, level, "pxWid", 0), height = Int(map, level, "pxHei", 0);
        map.Area = (0, 0, (width + map.TileWidth - 1) / map.TileWidth, (height + map.TileHeight - 1) / map.TileHeight);
        MapBuilder.CheckCells(map, "(the level)", map.Area.Value.Width, map.Area.Value.Height);
        var background = Str(level, "__bgColor") ?? Str(level, "bgColor");
        if (background is not null)
        {
            try { map.Background = Color.FromHex(background); } catch (FormatException) { }
        }
        map.Properties = Fields(map, level);

        // LDtk lists the top layer first; maps here list the bottom one first.
        var layers = Objects(map, level, "layerInstances").Reverse().ToList();
        foreach (var layer in layers)
        {
            var name = Str(layer, "__identifier") ?? string.Empty;
            var type = Str(layer, "__type");
            var offset = new Vector2(Int(map, layer, "__pxTotalOffsetX", 0), Int(map, layer, "__pxTotalOffsetY", 0));
            if (type == "Entities")
            {
                foreach (var entity in Objects(map, layer, "entityInstances")) map.Objects.Add(Entity(map, entity, name, offset, map.Objects.Count, tilesets));
                continue;
            }
            if (type is not ("Tiles" or "AutoLayer" or "IntGrid")) continue;
            int grid = Int(map, layer, "__gridSize", 0), columns = Int(map, layer, "__cWid", 0), rows = Int(map, layer, "__cHei", 0);
            if (grid <= 0) throw map.Fail($"layer \"{name}\" has no grid size");
            MapBuilder.CheckCells(map, name, columns, rows);

            var setUid = layer.TryGetProperty("overrideTilesetUid", out var o) && o.ValueKind == JsonValueKind.Number
                ? o.GetInt32() : Int(map, layer, "__tilesetDefUid", -1);
            var placed = new List<PlacedTile>();
            foreach (var key in new[] { "autoLayerTiles", "gridTiles" })
            {
                foreach (var t in Objects(map, layer, key))
                {
                    if (!tilesets.TryGetValue(setUid, out var set)) throw map.Fail($"layer \"{name}\" has tiles but no tileset with an image");
                    var id = Int(map, t, "t", -1);
                    if (map.TileById(set.Set.FirstId + (long)id) is null || id < 0 || id >= set.Set.TileList.Count)
                    {
                        throw map.Fail($"layer \"{name}\" uses tile {id}, which tileset \"{set.Set.Name}\" does not have");
                    }
                    var px = Pair(map, t, "px", name);
                    placed.Add(new PlacedTile
                    {
                        Id = set.Set.FirstId + id, X = px.X, Y = px.Y, Flips = (byte)(Int(map, t, "f", 0) & 3),
                        Alpha = Math.Clamp(Float(map, t, "a", 1f), 0f, 1f),
                    });
                }
            }
            var tileLayer = map.FreeLayer(name, grid, grid, columns, rows, placed);
            tileLayer.Offset = offset;
            tileLayer.Opacity = Float(map, layer, "__opacity", 1f);
            tileLayer.Visible = !layer.TryGetProperty("visible", out var visible) || visible.ValueKind != JsonValueKind.False;
            if (type == "IntGrid")
            {
                var cells = new int[columns * rows];
                if (layer.TryGetProperty("intGridCsv", out var csv) && csv.ValueKind == JsonValueKind.Array)
                {
                    if (csv.GetArrayLength() != cells.Length)
                    {
                        throw map.Fail($"IntGrid layer \"{name}\" has {csv.GetArrayLength()} values where {columns} x {rows} = {cells.Length} were expected (truncated?)");
                    }
                    var i = 0;
                    foreach (var v in csv.EnumerateArray()) cells[i++] = v.TryGetInt32(out var n) ? n : 0;
                }
                tileLayer.IntGrid = cells;
                tileLayer.ValueNames = valueNames.GetValueOrDefault(Int(map, layer, "layerDefUid", -1)) ?? new Dictionary<int, string>();
            }
        }
    }

    private static MapObject Entity(MapBuilder map, JsonElement e, string layer, Vector2 offset, int index,
        Dictionary<int, (Tileset Set, int Columns, int Grid, int Spacing, int Padding)> tilesets)
    {
        var name = Str(e, "__identifier") ?? string.Empty;
        var px = Pair(map, e, "px", layer) + offset;
        float w = Int(map, e, "width", 0), h = Int(map, e, "height", 0);
        var pivot = e.TryGetProperty("__pivot", out _) ? Pair(map, e, "__pivot", layer) : Vector2.Zero;
        Tile? tile = null;
        if (e.TryGetProperty("__tile", out var rect) && rect.ValueKind == JsonValueKind.Object
            && tilesets.TryGetValue(Int(map, rect, "tilesetUid", -1), out var set))
        {
            var step = set.Grid + set.Spacing;
            var column = (Int(map, rect, "x", 0) - set.Padding) / step;
            var row = (Int(map, rect, "y", 0) - set.Padding) / step;
            tile = map.TileById(set.Set.FirstId + (long)row * set.Columns + column);
        }
        return new MapObject
        {
            Id = index, Name = name, Type = name, Layer = layer, Position = px, Tile = tile,
            Bounds = new RectF(px.X - pivot.X * w, px.Y - pivot.Y * h, w, h), Properties = Fields(map, e),
            Shape = tile is null ? MapObjectShape.Rectangle : MapObjectShape.Tile,
        };
    }

    /// <summary>Field instances as properties: colours as <see cref="Color"/>, points as grid <see cref="Vector2"/>.</summary>
    private static Properties Fields(MapBuilder map, JsonElement owner)
    {
        var values = new Dictionary<string, object>(StringComparer.Ordinal);
        foreach (var field in Objects(map, owner, "fieldInstances"))
        {
            if (!field.TryGetProperty("__value", out var value) || value.ValueKind == JsonValueKind.Null) continue;
            var type = Str(field, "__type") ?? string.Empty;
            values[Str(field, "__identifier") ?? string.Empty] = FieldValue(type.StartsWith("Array<", StringComparison.Ordinal) ? type[6..^1] : type, value);
        }
        return new Properties(values);
    }

    private static object FieldValue(string type, JsonElement value)
    {
        if (value.ValueKind == JsonValueKind.Array) return value.EnumerateArray().Select(v => FieldValue(type, v)).ToArray();
        if (type == "Color" && value.ValueKind == JsonValueKind.String)
        {
            try { return Color.FromHex(value.GetString()!); } catch (FormatException) { }
        }
        if (type == "Float" && value.ValueKind == JsonValueKind.Number) return (float)value.GetDouble();
        if (type == "Point" && value.ValueKind == JsonValueKind.Object
            && value.TryGetProperty("cx", out var cx) && value.TryGetProperty("cy", out var cy)
            && cx.ValueKind == JsonValueKind.Number && cy.ValueKind == JsonValueKind.Number)
        {
            return new Vector2((float)cx.GetDouble(), (float)cy.GetDouble());
        }
        if (type == "EntityRef" && value.ValueKind == JsonValueKind.Object) return Str(value, "entityIid") ?? string.Empty;
        return TiledReader.JsonPlain(value);
    }

    private static Vector2 Pair(MapBuilder map, JsonElement e, string name, string layer)
    {
        if (e.TryGetProperty(name, out var v) && v.ValueKind == JsonValueKind.Array && v.GetArrayLength() == 2
            && v[0].ValueKind == JsonValueKind.Number && v[1].ValueKind == JsonValueKind.Number)
        {
            return new Vector2((float)v[0].GetDouble(), (float)v[1].GetDouble());
        }
        throw map.Fail($"layer \"{layer}\" has an item whose \"{name}\" is not a pair of numbers");
    }

    private static IEnumerable<JsonElement> Objects(MapBuilder map, JsonElement e, string name) =>
        JsonFields.List(e, name, map.Fail).Where(item => item.ValueKind == JsonValueKind.Object);

    private static string? Str(JsonElement e, string name) => JsonFields.Str(e, name);

    private static int Int(MapBuilder map, JsonElement e, string name, int fallback) => JsonFields.Int(e, name, map.Fail, fallback);

    private static float Float(MapBuilder map, JsonElement e, string name, float fallback) => JsonFields.Float(e, name, map.Fail, fallback);
}
