namespace Quorvane;

/// <summary>What the map readers collect; <see cref="Build"/> turns it into a <see cref="TileMap"/>.</summary>
internal sealed class MapBuilder
{
    // Ids index a table: a map naming ids in the billions is broken, not big.
    private const int MaxTileIds = 1 << 22;
    // A layer's cells are stored densely; an infinite map with chunks far apart must not take all memory.
    private const long MaxLayerCells = 1L << 24;

    public MapBuilder(string file) => File = file;

    public string File { get; }
    public int TileWidth { get; set; }
    public int TileHeight { get; set; }
    public Properties Properties { get; set; } = Properties.Empty;
    public Color? Background { get; set; }
    public List<Tileset> Tilesets { get; } = new();
    public List<Tile?> TilesById { get; } = new() { null };
    public List<TileLayer> Layers { get; } = new();
    public List<MapObject> Objects { get; } = new();
    public List<string> LevelNames { get; } = new();
    /// <summary>The map's cells when the file says (finite maps); otherwise those of its layers.</summary>
    public (int Column, int Row, int Width, int Height)? Area { get; set; }

    public ContentLoadException Fail(string problem) => new(File, problem);

    public ContentLoadException Fail(string problem, Exception inner) => new(File, problem, inner);

    public void AddTile(Tile tile)
    {
        var id = tile.GlobalId;
        if (id <= 0 || id >= MaxTileIds) throw Fail($"tileset \"{tile.Tileset.Name}\" has tile id {id}, beyond the {MaxTileIds} ids a map may use");
        while (TilesById.Count <= id) TilesById.Add(null);
        TilesById[id] = tile;
        tile.Tileset.TileList.Add(tile);
    }

    public Tile? TileById(long id) => id > 0 && id < TilesById.Count ? TilesById[(int)id] : null;

    public static void CheckCells(MapBuilder builder, string layer, long columns, long rows)
    {
        if (columns < 0 || rows < 0 || columns * rows > MaxLayerCells)
        {
            throw builder.Fail($"layer \"{layer}\" is {columns} x {rows} cells, more than the {MaxLayerCells} a layer may have");
        }
    }

    /// <summary>A Tiled layer: one global tile id (with Tiled's flip bits) per cell, row by row.</summary>
    public TileLayer GridLayer(string name, int column, int row, int columns, int rows, uint[] gids,
        Dictionary<Tileset, (int X, int Y)> tileOffsets)
    {
        CheckCells(this, name, columns, rows);
        var layer = new TileLayer(name)
        {
            Column = column, Row = row, Columns = columns, Rows = rows, CellWidth = TileWidth, CellHeight = TileHeight,
        };
        var placed = new List<PlacedTile>();
        var cells = new int[columns * rows + 1];
        for (var i = 0; i < gids.Length; i++)
        {
            cells[i] = placed.Count;
            var gid = gids[i];
            var id = gid & 0x0FFFFFFFu;
            if (id == 0) continue;
            var tile = TileById(id) ?? throw Fail($"layer \"{name}\" uses tile id {id}, which no tileset of the map has");
            var flips = (byte)(((gid >> 31) & 1) | (((gid >> 30) & 1) << 1) | (((gid >> 29) & 1) << 2));
            var (w, h) = (flips & 4) != 0 ? (tile.Height, tile.Width) : (tile.Width, tile.Height);
            var offset = tileOffsets.GetValueOrDefault(tile.Tileset);
            // Tiled puts a tile's bottom-left corner on its cell's bottom-left corner.
            var c = column + i % columns;
            var r = row + i / columns;
            placed.Add(new PlacedTile
            {
                Id = (int)id, Flips = flips, Alpha = 1f,
                X = c * TileWidth + offset.X, Y = (r + 1) * TileHeight - h + offset.Y,
            });
            Reach(layer, placed[^1], c, r, w, h);
        }
        cells[^1] = placed.Count;
        layer.CellStart = cells;
        layer.Tiles = placed.ToArray();
        Layers.Add(layer);
        return layer;
    }

    /// <summary>An LDtk layer: tiles at pixel positions, any number per cell, in drawing order.</summary>
    public TileLayer FreeLayer(string name, int cellWidth, int cellHeight, int columns, int rows, List<PlacedTile> tiles)
    {
        CheckCells(this, name, columns, rows);
        if (columns * rows == 0 && tiles.Count > 0) throw Fail($"layer \"{name}\" has tiles but no cells");
        var layer = new TileLayer(name) { Columns = columns, Rows = rows, CellWidth = cellWidth, CellHeight = cellHeight };
        var cellOf = new int[tiles.Count];
        var counts = new int[columns * rows + 1];
        for (var i = 0; i < tiles.Count; i++)
        {
            var p = tiles[i];
            var c = Math.Clamp((int)MathF.Floor(p.X / cellWidth), 0, Math.Max(columns - 1, 0));
            var r = Math.Clamp((int)MathF.Floor(p.Y / cellHeight), 0, Math.Max(rows - 1, 0));
            var tile = TilesById[p.Id]!;
            var (w, h) = (p.Flips & 4) != 0 ? (tile.Height, tile.Width) : (tile.Width, tile.Height);
            Reach(layer, p, c, r, w, h);
            cellOf[i] = r * columns + c;
            counts[cellOf[i] + 1]++;
        }
        for (var i = 1; i < counts.Length; i++) counts[i] += counts[i - 1];
        var sorted = new PlacedTile[tiles.Count];
        var next = (int[])counts.Clone();
        // Stable by cell: tiles stacked in one cell keep the file's order.
        for (var i = 0; i < tiles.Count; i++) sorted[next[cellOf[i]]++] = tiles[i];
        layer.CellStart = counts;
        layer.Tiles = sorted;
        Layers.Add(layer);
        return layer;
    }

    private static void Reach(TileLayer layer, PlacedTile p, int column, int row, int w, int h)
    {
        float left = column * layer.CellWidth, top = row * layer.CellHeight;
        layer.ReachLeft = Math.Max(layer.ReachLeft, (int)MathF.Ceiling((left - p.X) / layer.CellWidth));
        layer.ReachUp = Math.Max(layer.ReachUp, (int)MathF.Ceiling((top - p.Y) / layer.CellHeight));
        layer.ReachRight = Math.Max(layer.ReachRight, (int)MathF.Ceiling((p.X + w - left - layer.CellWidth) / layer.CellWidth));
        layer.ReachDown = Math.Max(layer.ReachDown, (int)MathF.Ceiling((p.Y + h - top - layer.CellHeight) / layer.CellHeight));
    }

    public TileMap Build()
    {
        if (TileWidth <= 0 || TileHeight <= 0) throw Fail($"the tile size {TileWidth} x {TileHeight} is not positive");
        return new TileMap(this);
    }
}
