using System.Numerics;

namespace Quorvane;

/// <summary>
/// A tile map made in Tiled (.tmj, .tmx) or LDtk (.ldtk): its layers of tiles, its objects
/// or entities, and queries for collision. Load once, then per frame call
/// <see cref="Draw(Graphics, string, int)"/> for each layer: only the tiles the camera
/// sees are sent, and a steady frame allocates nothing.
/// </summary>
public sealed partial class TileMap : ITileGrid
{
    private readonly Tile?[] _tiles;            // by map-wide id; [0] is "no tile"
    private readonly int[] _shown;              // map-wide id -> id of the frame shown now
    private readonly Tile[] _animated;
    private readonly Dictionary<string, TileLayer> _layersByName;
    private readonly bool[] _solid;             // map cells, row by row from (FirstColumn, FirstRow)
    private float _shownTime = float.NaN;

    internal TileMap(MapBuilder built)
    {
        FilePath = built.File;
        TileWidth = built.TileWidth;
        TileHeight = built.TileHeight;
        Properties = built.Properties;
        BackgroundColor = built.Background;
        Tilesets = built.Tilesets;
        Layers = built.Layers;
        Objects = built.Objects;
        LevelNames = built.LevelNames;
        _tiles = built.TilesById.ToArray();
        _shown = new int[_tiles.Length];
        for (var i = 0; i < _shown.Length; i++) _shown[i] = i;
        _animated = _tiles.Where(t => t is { Animation.Count: > 0 }).Select(t => t!).ToArray();
        _layersByName = new Dictionary<string, TileLayer>(StringComparer.Ordinal);
        foreach (var layer in Layers) _layersByName.TryAdd(layer.Name, layer);

        (FirstColumn, FirstRow, Width, Height) = built.Area ?? LayerArea();
        _solid = new bool[Width * Height];
        foreach (var layer in Layers) MarkSolid(layer);
    }

    /// <summary>The file it was loaded from.</summary>
    public string FilePath { get; }
    /// <summary>Width of a map cell in pixels (world units).</summary>
    public int TileWidth { get; }
    /// <summary>Height of a map cell in pixels (world units).</summary>
    public int TileHeight { get; }
    /// <summary>Tile column of the map's left edge: 0, or below for an infinite map reaching left.</summary>
    public int FirstColumn { get; }
    /// <summary>Tile row of the map's top edge.</summary>
    public int FirstRow { get; }
    /// <summary>Width in tiles (for an infinite map, of the chunks it has).</summary>
    public int Width { get; }
    /// <summary>Height in tiles.</summary>
    public int Height { get; }
    /// <summary>The world rectangle the map covers.</summary>
    public RectF Bounds => new(FirstColumn * TileWidth, FirstRow * TileHeight, Width * TileWidth, Height * TileHeight);
    /// <summary>The map's background colour, when it has one.</summary>
    public Color? BackgroundColor { get; }
    /// <summary>Custom properties of the map (LDtk: the level's fields).</summary>
    public Properties Properties { get; }
    /// <summary>The tilesets.</summary>
    public IReadOnlyList<Tileset> Tilesets { get; }
    /// <summary>Tile layers, bottom first (groups are flattened; LDtk's order is reversed to match).</summary>
    public IReadOnlyList<TileLayer> Layers { get; }
    /// <summary>Objects of every object layer (Tiled) or entities (LDtk), in file order.</summary>
    public IReadOnlyList<MapObject> Objects { get; }
    /// <summary>The same list as <see cref="Objects"/>, by LDtk's name for them.</summary>
    public IReadOnlyList<MapObject> Entities => Objects;
    /// <summary>LDtk: the names of every level of the project (this map is one of them); empty for Tiled.</summary>
    public IReadOnlyList<string> LevelNames { get; }

    /// <summary>
    /// Seconds of animation for animated tiles; <see cref="Update"/> advances it. Driven by
    /// the game's clock, so pausing and replays show the same frames.
    /// </summary>
    public float AnimationTime { get; set; }

    /// <summary>Advances the tile animations.</summary>
    public void Update(float deltaTime) => AnimationTime += deltaTime;

    /// <summary>A layer by name.</summary>
    /// <exception cref="ArgumentException">The map has no tile layer of that name (the message lists them).</exception>
    public TileLayer GetLayer(string name)
    {
        ArgumentNullException.ThrowIfNull(name);
        if (_layersByName.TryGetValue(name, out var layer)) return layer;
        throw new ArgumentException(
            $"{FilePath} has no tile layer named \"{name}\"; its tile layers: {string.Join(", ", Layers.Select(l => $"\"{l.Name}\""))}.",
            nameof(name));
    }

    /// <summary>A layer by name, or null.</summary>
    public TileLayer? FindLayer(string name) => _layersByName.GetValueOrDefault(name);

    /// <summary>The first object (or entity) with that name, or null.</summary>
    public MapObject? FindObject(string name)
    {
        foreach (var o in Objects) if (o.Name == name) return o;
        return null;
    }

    /// <summary>The tile with a map-wide id (see <see cref="Tile.GlobalId"/>), or null.</summary>
    public Tile? GetTileById(int globalId) => (uint)globalId < (uint)_tiles.Length ? _tiles[globalId] : null;

    /// <summary>
    /// Collision: true when a tile whose property "solid" is true lies in the cell, or any
    /// tile of a layer whose property "solid" is true, or a non-zero LDtk IntGrid value.
    /// Cells outside the map are not solid.
    /// </summary>
    public bool IsSolid(int column, int row)
    {
        var c = column - FirstColumn;
        var r = row - FirstRow;
        return (uint)c < (uint)Width && (uint)r < (uint)Height && _solid[r * Width + c];
    }

    /// <summary>Collision at a world position: <see cref="IsSolid(int, int)"/> of the cell under it.</summary>
    public bool IsSolidAt(float x, float y)
    {
        var (column, row) = WorldToTile(x, y);
        return IsSolid(column, row);
    }

    /// <summary>The cell under a world position.</summary>
    public (int Column, int Row) WorldToTile(float x, float y) =>
        ((int)MathF.Floor(x / TileWidth), (int)MathF.Floor(y / TileHeight));

    /// <summary>The world rectangle of a cell.</summary>
    public RectF TileBounds(int column, int row) => new(column * TileWidth, row * TileHeight, TileWidth, TileHeight);

    /// <summary>The (top-most) tile of a layer at a cell of that layer, or null.</summary>
    public Tile? GetTile(string layerName, int column, int row)
    {
        var layer = GetLayer(layerName);
        var cell = layer.CellIndex(column, row);
        if (cell < 0) return null;
        var end = layer.CellStart[cell + 1];
        return end > layer.CellStart[cell] ? _tiles[layer.Tiles[end - 1].Id] : null;
    }

    /// <summary>
    /// Draws what the game's camera sees of a layer, all its tiles at draw layer
    /// <paramref name="layer"/> (see <see cref="SpriteOptions.Layer"/>).
    /// </summary>
    public void Draw(Graphics graphics, string layerName, int layer = 0)
    {
        ArgumentNullException.ThrowIfNull(graphics);
        var camera = graphics.View;
        var view = camera is null
            ? new RectF(float.MinValue / 4, float.MinValue / 4, float.MaxValue / 2, float.MaxValue / 2)
            : new RectF(camera.X, camera.Y, camera.ViewWidth / EffectiveZoom(camera.Zoom), camera.ViewHeight / EffectiveZoom(camera.Zoom));
        Draw(graphics, layerName, view, layer);
    }

    // The runtime draws a zoom of 0.01 or less as 1.
    private static float EffectiveZoom(float zoom) => zoom > 0.01f ? zoom : 1f;

    /// <summary>Draws the tiles of a layer that overlap <paramref name="view"/> (a world rectangle).</summary>
    public void Draw(Graphics graphics, string layerName, RectF view, int layer = 0)
    {
        ArgumentNullException.ThrowIfNull(graphics);
        var tileLayer = GetLayer(layerName);
        if (!tileLayer.Visible || tileLayer.Tiles.Length == 0 || !(tileLayer.Opacity > 0f)) return;
        RefreshAnimations();

        var offsetX = tileLayer.Offset.X + view.X * (1f - tileLayer.Parallax.X);
        var offsetY = tileLayer.Offset.Y + view.Y * (1f - tileLayer.Parallax.Y);
        var cw = tileLayer.CellWidth;
        var ch = tileLayer.CellHeight;
        var c0 = Math.Max(FloorCell(view.X - offsetX, cw) - tileLayer.ReachRight, tileLayer.Column);
        // The right and bottom edges are open: a tile starting exactly there is not seen.
        var c1 = Math.Min(CeilCell(view.Right - offsetX, cw) - 1 + tileLayer.ReachLeft, tileLayer.Column + tileLayer.Columns - 1);
        var r0 = Math.Max(FloorCell(view.Y - offsetY, ch) - tileLayer.ReachDown, tileLayer.Row);
        var r1 = Math.Min(CeilCell(view.Bottom - offsetY, ch) - 1 + tileLayer.ReachUp, tileLayer.Row + tileLayer.Rows - 1);
        if (c0 > c1 || r0 > r1) return;

        var tint = tileLayer.Tint;
        var alpha = tint.A * Math.Clamp(tileLayer.Opacity, 0f, 1f);
        var options = new SpriteOptions { Layer = layer, Tint = tint };
        var starts = tileLayer.CellStart;
        var placed = tileLayer.Tiles;
        var tiles = _tiles;
        var shown = _shown;
        for (var row = r0; row <= r1; row++)
        {
            var rowCell = (row - tileLayer.Row) * tileLayer.Columns - tileLayer.Column;
            var first = starts[rowCell + c0];
            var last = starts[rowCell + c1 + 1];
            for (var i = first; i < last; i++)
            {
                ref readonly var p = ref placed[i];
                var tile = tiles[shown[p.Id]]!;
                var turn = Turns[p.Flips & 7];
                options.Source = tile.Source;
                options.FlipX = turn.FlipX;
                options.FlipY = turn.FlipY;
                options.Rotation = turn.Rotation;
                options.Tint = p.Alpha == 1f && alpha == 255f ? tint : tint.WithAlpha((byte)MathF.Round(alpha * p.Alpha));
                // A turned tile is drawn at its own size about the centre of its footprint.
                float x = p.X + offsetX, y = p.Y + offsetY, w = tile.Width, h = tile.Height;
                if ((p.Flips & 4) != 0 && w != h)
                {
                    x += (h - w) * 0.5f;
                    y += (w - h) * 0.5f;
                }
                graphics.Sprite(tile.Texture, new RectF(x, y, w, h), options);
            }
        }
    }

    private static int FloorCell(float position, int size) => Clamp(MathF.Floor(position / size));

    private static int CeilCell(float position, int size) => Clamp(MathF.Ceiling(position / size));

    // Far-off views and NaN must not overflow the cell arithmetic.
    private static int Clamp(float cell) =>
        cell >= int.MinValue / 4 && cell <= int.MaxValue / 4 ? (int)cell : cell > 0 ? int.MaxValue / 4 : int.MinValue / 4;

    private void RefreshAnimations()
    {
        // Several layers drawn in one frame share the work.
        if (_animated.Length == 0 || AnimationTime == _shownTime) return;
        _shownTime = AnimationTime;
        foreach (var tile in _animated)
        {
            var frames = tile.Animation;
            var total = 0f;
            for (var i = 0; i < frames.Count; i++) total += frames[i].Duration;
            if (!(total > 0f)) continue;
            var t = AnimationTime % total;
            if (t < 0f) t += total;
            var frame = frames[^1].TileId;
            for (var i = 0; i < frames.Count; i++)
            {
                if (t < frames[i].Duration) { frame = frames[i].TileId; break; }
                t -= frames[i].Duration;
            }
            var id = tile.Tileset.FirstId + frame;
            _shown[tile.GlobalId] = (uint)id < (uint)_tiles.Length && _tiles[id] is not null ? id : tile.GlobalId;
        }
    }

    private (int, int, int, int) LayerArea()
    {
        if (Layers.Count == 0) return (0, 0, 0, 0);
        int left = int.MaxValue, top = int.MaxValue, right = int.MinValue, bottom = int.MinValue;
        foreach (var layer in Layers)
        {
            left = Math.Min(left, layer.Column * layer.CellWidth / TileWidth);
            top = Math.Min(top, layer.Row * layer.CellHeight / TileHeight);
            right = Math.Max(right, (int)Math.Ceiling((double)(layer.Column + layer.Columns) * layer.CellWidth / TileWidth));
            bottom = Math.Max(bottom, (int)Math.Ceiling((double)(layer.Row + layer.Rows) * layer.CellHeight / TileHeight));
        }
        return (left, top, Math.Max(0, right - left), Math.Max(0, bottom - top));
    }

    private void MarkSolid(TileLayer layer)
    {
        var wholeLayer = layer.Properties.GetBool("solid");
        for (var r = 0; r < layer.Rows; r++)
        {
            for (var c = 0; c < layer.Columns; c++)
            {
                var cell = r * layer.Columns + c;
                var solid = layer.IntGrid is { } grid && grid[cell] != 0;
                for (var i = layer.CellStart[cell]; !solid && i < layer.CellStart[cell + 1]; i++)
                {
                    solid = wholeLayer || _tiles[layer.Tiles[i].Id]!.IsSolid;
                }
                if (!solid) continue;
                // A layer's grid may differ from the map's (LDtk): mark every map cell it covers.
                var x = (layer.Column + c) * layer.CellWidth + layer.Offset.X;
                var y = (layer.Row + r) * layer.CellHeight + layer.Offset.Y;
                var mc0 = (int)MathF.Floor(x / TileWidth) - FirstColumn;
                var mc1 = (int)MathF.Ceiling((x + layer.CellWidth) / TileWidth) - 1 - FirstColumn;
                var mr0 = (int)MathF.Floor(y / TileHeight) - FirstRow;
                var mr1 = (int)MathF.Ceiling((y + layer.CellHeight) / TileHeight) - 1 - FirstRow;
                for (var mr = Math.Max(mr0, 0); mr <= Math.Min(mr1, Height - 1); mr++)
                {
                    for (var mc = Math.Max(mc0, 0); mc <= Math.Min(mc1, Width - 1); mc++) _solid[mr * Width + mc] = true;
                }
            }
        }
    }

    // How each of the 8 flip combinations is drawn: flips within the image, then a turn.
    private readonly record struct Turn(bool FlipX, bool FlipY, float Rotation);

    private static readonly Turn[] Turns = BuildTurns();

    private static Turn[] BuildTurns()
    {
        // Tiled mirrors the diagonal first, then horizontally, then vertically; the renderer
        // flips within the image and then turns clockwise. Matrices act on (x, y), y down.
        static (int, int, int, int) Mul((int a, int b, int c, int d) m, (int a, int b, int c, int d) n) =>
            (m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d);
        var identity = (1, 0, 0, 1);
        var h = (-1, 0, 0, 1);
        var v = (1, 0, 0, -1);
        var d = (0, 1, 1, 0);
        var quarter = (0, -1, 1, 0);
        var turns = new Turn[8];
        for (var flags = 0; flags < 8; flags++)
        {
            var want = identity;
            if ((flags & 4) != 0) want = Mul(d, want);
            if ((flags & 1) != 0) want = Mul(h, want);
            if ((flags & 2) != 0) want = Mul(v, want);
            var found = false;
            for (var k = 0; k < 4 && !found; k++)
            {
                var rotation = identity;
                for (var i = 0; i < k; i++) rotation = Mul(quarter, rotation);
                for (var flip = 0; flip < 4 && !found; flip++)
                {
                    var m = identity;
                    if ((flip & 1) != 0) m = Mul(h, m);
                    if ((flip & 2) != 0) m = Mul(v, m);
                    if (Mul(rotation, m) != want) continue;
                    turns[flags] = new Turn((flip & 1) != 0, (flip & 2) != 0, k * MathF.PI / 2f);
                    found = true;
                }
            }
        }
        return turns;
    }
}
