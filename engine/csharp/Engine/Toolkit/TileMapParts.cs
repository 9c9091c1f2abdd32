using System.Numerics;

namespace Quorvane;

/// <summary>A set of tiles cut from one image (or one image per tile, Tiled's "collection of images").</summary>
public sealed class Tileset
{
    internal Tileset(string name, int firstId, int tileWidth, int tileHeight, string? image, Properties properties)
    {
        Name = name;
        FirstId = firstId;
        TileWidth = tileWidth;
        TileHeight = tileHeight;
        Image = image;
        Properties = properties;
    }

    /// <summary>The tileset's name (Tiled) or identifier (LDtk).</summary>
    public string Name { get; }
    /// <summary>The map-wide id of its tile 0 (Tiled's firstgid).</summary>
    public int FirstId { get; }
    /// <summary>Width of a tile in pixels.</summary>
    public int TileWidth { get; }
    /// <summary>Height of a tile in pixels.</summary>
    public int TileHeight { get; }
    /// <summary>Texture path of the image (project-relative where possible); null for a collection of images.</summary>
    public string? Image { get; }
    /// <summary>Custom properties.</summary>
    public Properties Properties { get; }
    /// <summary>The tiles, by their id within the set where they have one.</summary>
    public IReadOnlyList<Tile> Tiles => TileList;
    internal List<Tile> TileList { get; } = new();
}

/// <summary>One frame of an animated tile.</summary>
/// <param name="TileId">Id of the shown tile within the same tileset.</param>
/// <param name="Duration">How long it shows, in seconds.</param>
public readonly record struct TileFrame(int TileId, float Duration);

/// <summary>A tile of a tileset: where its picture is, and what the map's author said about it.</summary>
public sealed class Tile
{
    internal Tile(Tileset tileset, int id, string texture, RectF? source, int width, int height, string type,
        Properties properties)
    {
        Tileset = tileset;
        Id = id;
        Texture = texture;
        Source = source;
        Width = width;
        Height = height;
        Type = type;
        Properties = properties;
        IsSolid = properties.GetBool("solid");
    }

    /// <summary>The tileset it belongs to.</summary>
    public Tileset Tileset { get; }
    /// <summary>Its id within the tileset.</summary>
    public int Id { get; }
    /// <summary>Map-wide id: <see cref="Tileset.FirstId"/> + <see cref="Id"/>.</summary>
    public int GlobalId => Tileset.FirstId + Id;
    /// <summary>The texture path it is drawn from.</summary>
    public string Texture { get; }
    /// <summary>Its rectangle in the texture, in pixels; null for the whole image.</summary>
    public RectF? Source { get; }
    /// <summary>Width in pixels.</summary>
    public int Width { get; }
    /// <summary>Height in pixels.</summary>
    public int Height { get; }
    /// <summary>Tiled's class (or type) of the tile; empty when unset.</summary>
    public string Type { get; }
    /// <summary>Custom properties (LDtk: enum tags as true flags and custom data as "data").</summary>
    public Properties Properties { get; }
    /// <summary>True when its property "solid" is true: <see cref="TileMap.IsSolid"/> counts it.</summary>
    public bool IsSolid { get; }
    /// <summary>The animation frames; empty for a still tile.</summary>
    public IReadOnlyList<TileFrame> Animation { get; internal set; } = Array.Empty<TileFrame>();
}

/// <summary>The shape of a map object.</summary>
public enum MapObjectShape
{
    /// <summary>A rectangle (also LDtk entities).</summary>
    Rectangle,
    /// <summary>An ellipse inside <see cref="MapObject.Bounds"/>.</summary>
    Ellipse,
    /// <summary>A single point at (X, Y).</summary>
    Point,
    /// <summary>A closed polygon through <see cref="MapObject.Points"/>.</summary>
    Polygon,
    /// <summary>An open line through <see cref="MapObject.Points"/>.</summary>
    Polyline,
    /// <summary>A tile placed as an object (<see cref="MapObject.Tile"/>).</summary>
    Tile,
    /// <summary>A text box.</summary>
    Text,
}

/// <summary>An object of a Tiled object layer, or an LDtk entity.</summary>
public sealed class MapObject
{
    internal MapObject() { }

    /// <summary>Its id (Tiled) or its index in the level (LDtk).</summary>
    public int Id { get; internal init; }
    /// <summary>Its name (Tiled); for LDtk entities, the entity's identifier.</summary>
    public string Name { get; internal init; } = string.Empty;
    /// <summary>Its class or type (Tiled); for LDtk entities, the identifier as well.</summary>
    public string Type { get; internal init; } = string.Empty;
    /// <summary>The layer it was placed on.</summary>
    public string Layer { get; internal init; } = string.Empty;
    /// <summary>
    /// Its rectangle in world units, top-left based: tile objects (whose Tiled position is
    /// their bottom-left corner) and LDtk entities (placed by their pivot) are converted.
    /// A point has zero size.
    /// </summary>
    public RectF Bounds { get; internal init; }
    /// <summary>The left edge, <see cref="Bounds"/>.X.</summary>
    public float X => Bounds.X;
    /// <summary>The top edge, <see cref="Bounds"/>.Y.</summary>
    public float Y => Bounds.Y;
    /// <summary>Width in world units.</summary>
    public float Width => Bounds.Width;
    /// <summary>Height in world units.</summary>
    public float Height => Bounds.Height;
    /// <summary>Turn in degrees, clockwise, about the object's Tiled position.</summary>
    public float Rotation { get; internal init; }
    /// <summary>The point the object was placed by: Tiled's x, y; an LDtk entity's pivot.</summary>
    public Vector2 Position { get; internal init; }
    /// <summary>Its shape.</summary>
    public MapObjectShape Shape { get; internal init; }
    /// <summary>Polygon and polyline points, in world units.</summary>
    public IReadOnlyList<Vector2> Points { get; internal init; } = Array.Empty<Vector2>();
    /// <summary>The tile of a tile object (or an LDtk entity's tile); null otherwise.</summary>
    public Tile? Tile { get; internal init; }
    /// <summary>The text of a text object.</summary>
    public string Text { get; internal init; } = string.Empty;
    /// <summary>False when hidden in the editor.</summary>
    public bool Visible { get; internal init; } = true;
    /// <summary>Custom properties (Tiled) or field values (LDtk).</summary>
    public Properties Properties { get; internal init; } = Properties.Empty;
}

/// <summary>One placed tile of a layer: where it is drawn and how it is turned.</summary>
internal struct PlacedTile
{
    public int Id;          // map-wide tile id
    public float X, Y;      // top-left of the drawn footprint in layer pixels
    public float Alpha;     // LDtk per-tile opacity, 1 elsewhere
    public byte Flips;      // 1 horizontal, 2 vertical, 4 diagonal (Tiled's order)
}

/// <summary>A layer of tiles (Tiled tile layer; LDtk Tiles, AutoLayer or IntGrid layer).</summary>
public sealed class TileLayer
{
    // Cells of the layer's grid: the tiles of cell i are Tiles[CellStart[i] .. CellStart[i + 1]),
    // in drawing order. One cell may hold several tiles (LDtk auto layers stack them).
    internal int[] CellStart = Array.Empty<int>();
    internal PlacedTile[] Tiles = Array.Empty<PlacedTile>();
    internal int[]? IntGrid;
    // How many cells a tile reaches beyond its own cell, so culling keeps tall or offset tiles.
    internal int ReachLeft, ReachUp, ReachRight, ReachDown;

    internal TileLayer(string name) => Name = name;

    /// <summary>The layer's name (LDtk: identifier).</summary>
    public string Name { get; }
    /// <summary>Custom properties.</summary>
    public Properties Properties { get; internal set; } = Properties.Empty;
    /// <summary>Hidden layers draw nothing.</summary>
    public bool Visible { get; set; } = true;
    /// <summary>Opacity from 0 to 1.</summary>
    public float Opacity { get; set; } = 1f;
    /// <summary>Multiplied with every tile (Tiled's tint colour); white leaves tiles as they are.</summary>
    public Color Tint { get; set; } = Color.White;
    /// <summary>Where the layer is drawn, in world units, relative to the map.</summary>
    public Vector2 Offset { get; set; }
    /// <summary>How fast the layer scrolls with the camera: 1 with the world, 0 fixed to the view.</summary>
    public Vector2 Parallax { get; set; } = Vector2.One;
    /// <summary>Tile column of the layer's first cell (negative for infinite maps reaching left).</summary>
    public int Column { get; internal set; }
    /// <summary>Tile row of the layer's first cell.</summary>
    public int Row { get; internal set; }
    /// <summary>Width of the layer in cells.</summary>
    public int Columns { get; internal set; }
    /// <summary>Height of the layer in cells.</summary>
    public int Rows { get; internal set; }
    /// <summary>Width of a cell in pixels (the map's tile width for Tiled).</summary>
    public int CellWidth { get; internal set; }
    /// <summary>Height of a cell in pixels.</summary>
    public int CellHeight { get; internal set; }
    /// <summary>True for an LDtk IntGrid layer: <see cref="GetValue"/> reads it.</summary>
    public bool IsIntGrid => IntGrid is not null;
    /// <summary>How many tiles the layer holds.</summary>
    public int TileCount => Tiles.Length;

    /// <summary>Names of the IntGrid values (LDtk), by value.</summary>
    public IReadOnlyDictionary<int, string> ValueNames { get; internal set; } = new Dictionary<int, string>();

    /// <summary>The IntGrid value at a cell (LDtk); 0 outside the layer and for other layers.</summary>
    public int GetValue(int column, int row)
    {
        var cell = CellIndex(column, row);
        return cell < 0 || IntGrid is null ? 0 : IntGrid[cell];
    }

    internal int CellIndex(int column, int row)
    {
        var c = column - Column;
        var r = row - Row;
        return (uint)c < (uint)Columns && (uint)r < (uint)Rows ? r * Columns + c : -1;
    }
}
