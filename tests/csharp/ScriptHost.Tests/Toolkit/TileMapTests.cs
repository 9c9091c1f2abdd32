using System.Numerics;
using Quorvane.Wire;

namespace Quorvane.Tests.Toolkit;

public class TileMapTests
{
    internal static string Fixture(string name) => Path.Combine(AppContext.BaseDirectory, "Fixtures", "Toolkit", name);

    /// <summary>The XSPRITE lines a draw call makes, without the texture field, and the textures apart.</summary>
    internal static (string[] Lines, string[] Textures) Draw(Action<Graphics> draw)
    {
        var writer = new LineWriter();
        draw(new Graphics(writer));
        var output = new StringWriter { NewLine = "\n" };
        writer.FlushTo(output);
        var lines = output.ToString().Split('\n', StringSplitOptions.RemoveEmptyEntries);
        return (lines.Select(l => l[..l.LastIndexOf('|')]).ToArray(), lines.Select(l => l[(l.LastIndexOf('|') + 1)..]).ToArray());
    }

    [Fact]
    public void InfiniteMapJoinsItsChunksAndReadsAnExternalTileset()
    {
        var map = TileMap.Load(Fixture("infinite.tmj"));
        Assert.Equal((16, 16), (map.TileWidth, map.TileHeight));
        Assert.Equal((-4, -2, 8, 4), (map.FirstColumn, map.FirstRow, map.Width, map.Height));
        Assert.Equal(new RectF(-64, -32, 128, 64), map.Bounds);
        Assert.Equal(new Color(0x6c, 0xb4, 0xff, 0x80), map.BackgroundColor);
        Assert.Equal("song.ogg", map.Properties.GetString("music"));
        Assert.Equal(new[] { "ground", "deco" }, map.Layers.Select(l => l.Name));

        // Tiles of the left chunk (CSV) and the right one; the tree is a collection tile.
        Assert.Equal(0, map.GetTile("ground", -4, -2)!.Id);
        Assert.Equal("spike", map.GetTile("ground", -1, -1)!.Type);
        Assert.Null(map.GetTile("ground", -4, -1));
        Assert.Null(map.GetTile("ground", 50, 50));
        var tree = map.GetTile("ground", 0, 1)!;
        Assert.Equal(("props", 16, 24, (RectF?)null), (tree.Tileset.Name, tree.Width, tree.Height, tree.Source));
        Assert.EndsWith("tree.png", tree.Texture);
        Assert.Equal(new RectF(32, 0, 16, 16), map.GetTile("ground", -2, -2)!.Source);
        Assert.Equal(new[] { new TileFrame(2, 0.1f), new TileFrame(3, 0.2f) }, map.GetTile("ground", -2, -2)!.Animation);

        // Solid: tiles whose "solid" property is true; nothing outside the map.
        var solid = new List<(int, int)>();
        for (var r = -3; r <= 2; r++) for (var c = -5; c <= 4; c++) if (map.IsSolid(c, r)) solid.Add((c, r));
        Assert.Equal(new[] { (-3, -2), (0, 0), (1, 0), (2, 0), (3, 0) }, solid);
        Assert.True(map.IsSolidAt(-33f, -20f));
        Assert.False(map.IsSolidAt(-31f, -20f));
        Assert.Equal((-1, -1), map.WorldToTile(-0.5f, -0.5f));
    }

    [Fact]
    public void MoveAndSlideCollidesWithTheMapsSolidTiles()
    {
        ITileGrid map = TileMap.Load(Fixture("infinite.tmj"));
        // Falling onto the solid row at y 0..16; sliding left into the solid tile at (-3, -2).
        var fall = Collide.MoveAndSlide(new RectF(4, -20, 8, 8), new Vector2(0, 30), map);
        Assert.Equal((new RectF(4, -8, 8, 8), true), (fall.Box, fall.OnGround));
        var slide = Collide.MoveAndSlide(new RectF(-10, -30, 4, 4), new Vector2(-40, 0), map);
        Assert.Equal((new RectF(-32, -30, 4, 4), true), (slide.Box, slide.HitWall));
    }

    [Fact]
    public void ObjectsCarryTheirShapesAndTypedProperties()
    {
        var map = TileMap.Load(Fixture("infinite.tmj"));
        Assert.Equal(new[] { "spawn", "door", "path" }, map.Objects.Select(o => o.Name));
        Assert.Same(map.Objects, map.Entities);
        var spawn = map.FindObject("spawn")!;
        Assert.Equal((MapObjectShape.Point, new RectF(8, -8, 0, 0)), (spawn.Shape, spawn.Bounds));
        // A tile object is placed by its bottom-left corner; Bounds is top-left based.
        var door = map.FindObject("door")!;
        Assert.Equal((MapObjectShape.Tile, new RectF(32, -8, 16, 24), new Vector2(32, 16), "door"), (door.Shape, door.Bounds, door.Position, door.Type));
        Assert.Equal(9, door.Tile!.GlobalId);
        Assert.Equal(("level2", 2, 1.5f, false), (door.Properties.GetString("target"), door.Properties.GetInt("locks"),
            door.Properties.GetFloat("speed"), door.Properties.GetBool("open", true)));
        Assert.Equal(new Color(255, 0, 0, 128), door.Properties.GetColor("tint"));
        var lockValue = Assert.IsType<Properties>(door.Properties["lock"]);
        Assert.Equal((1234, "red"), (lockValue.GetInt("code"), lockValue.GetString("label")));
        var path = map.FindObject("path")!;
        Assert.Equal((MapObjectShape.Polyline, false), (path.Shape, path.Visible));
        Assert.Equal(new[] { new Vector2(-16, 0), new Vector2(0, 8) }, path.Points);
        Assert.Null(map.FindObject("nobody"));
    }

    [Fact]
    public void DrawSendsOnlyWhatTheViewSeesWithFlipsTurnsAndAnimationFrames()
    {
        var map = TileMap.Load(Fixture("infinite.tmj"));
        // The view holds the right chunk's top row and, through its reach, the tall tree below.
        var (lines, textures) = Draw(g => map.Draw(g, "ground", new RectF(0, 0, 64, 10), layer: -1));
        Assert.Equal(new[]
        {
            "XSPRITE|-1|0|0|0|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
            "XSPRITE|-1|0|16|0|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
            "XSPRITE|-1|0|32|0|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
            "XSPRITE|-1|0|48|0|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
            "XSPRITE|-1|0|0|8|16|24|255|255|255|255|0|0|0|0|0|0|0|0",
        }, lines);
        Assert.EndsWith("terrain.png", textures[0]);
        Assert.EndsWith("tree.png", textures[4]);

        // The gzip layer at half opacity: flips (H, D, V, H+D) become flips and quarter turns;
        // the animated tile shows frame 2 for 0.1 s, then frame 3.
        string[] Deco() => Draw(g => map.Draw(g, "deco", new RectF(0, -32, 64, 32))).Lines;
        Assert.Equal(new[]
        {
            "XSPRITE|0|0|16|-32|16|16|255|255|255|128|9|32|0|16|16|0|0|0",
            "XSPRITE|0|0|48|-32|16|16|255|255|255|128|10|32|0|16|16|1.5707964|0|0",
            "XSPRITE|0|0|0|-16|16|16|255|255|255|128|10|32|0|16|16|0|0|0",
            "XSPRITE|0|0|32|-16|16|16|255|255|255|128|8|32|0|16|16|1.5707964|0|0",
        }, Deco());
        map.Update(0.15f);
        Assert.All(Deco(), line => Assert.Contains("|48|0|16|16|", line));
        map.AnimationTime = 0.35f;   // 0.05 s into the second cycle
        Assert.All(Deco(), line => Assert.Contains("|32|0|16|16|", line));

        // Nothing in view, a hidden layer, and an unknown layer's message.
        Assert.Empty(Draw(g => map.Draw(g, "ground", new RectF(1000, 1000, 10, 10))).Lines);
        map.GetLayer("deco").Visible = false;
        Assert.Empty(Deco());
        var error = Assert.Throws<ArgumentException>(() => Draw(g => map.Draw(g, "sky")));
        Assert.Contains("has no tile layer named \"sky\"; its tile layers: \"ground\", \"deco\"", error.Message);
    }

    [Fact]
    public void DrawUsesTheGameCameraAndItsZoom()
    {
        var map = TileMap.Load(Fixture("infinite.tmj"));
        var writer = new LineWriter();
        var graphics = new Graphics(writer) { View = new Camera { X = -64, Y = -32, Zoom = 2, ViewWidth = 32, ViewHeight = 32 } };
        map.Draw(graphics, "ground");
        var output = new StringWriter();
        writer.FlushTo(output);
        // 16 x 16 world units from (-64, -32): the single cell (-4, -2).
        Assert.Single(output.ToString().Split('\n', StringSplitOptions.RemoveEmptyEntries));
    }

    [Fact]
    public void XmlMapReadsEveryEncodingGroupsAndObjects()
    {
        var map = TileMap.Load(Fixture("finite.tmx"));
        Assert.Equal((0, 0, 4, 2), (map.FirstColumn, map.FirstRow, map.Width, map.Height));
        Assert.Equal(("Finite", "first line\nsecond line"), (map.Properties.GetString("title"), map.Properties.GetString("notes")));
        Assert.Equal(new[] { "csv", "zlib", "plain", "walls" }, map.Layers.Select(l => l.Name));
        int[] Ids(string layer) => Enumerable.Range(0, 8).Select(i => map.GetTile(layer, i % 4, i / 4)?.GlobalId ?? 0).ToArray();
        Assert.Equal(new[] { 1, 2, 3, 4, 5, 6, 7, 8 }, Ids("csv"));
        Assert.Equal(new[] { 2, 2, 2, 2, 0, 1, 0, 0 }, Ids("zlib"));
        Assert.Equal(new[] { 0, 0, 5, 0, 0, 0, 0, 9 }, Ids("plain"));
        Assert.Equal(new[] { 0, 0, 0, 7, 0, 0, 0, 0 }, Ids("walls"));

        // The group's offset and opacity reach its layers; the tint is Tiled's #rrggbb.
        var zlib = map.GetLayer("zlib");
        Assert.Equal((new Vector2(4, -2), 0.5f, new Color(255, 128, 128)), (zlib.Offset, zlib.Opacity, zlib.Tint));
        Assert.False(map.GetLayer("plain").Visible);
        var line = Draw(g => map.Draw(g, "zlib", new RectF(0, 0, 16, 16))).Lines;
        Assert.Equal("XSPRITE|0|0|4|-2|16|16|255|128|128|128|8|16|0|16|16|0|0|0", line[0]);

        // Solid: tile 1 of the tileset (gid 2) anywhere, and every tile of the "walls" layer.
        Assert.Equal(new[] { true, true, true, true, false, false, false, false },
            Enumerable.Range(0, 8).Select(i => map.IsSolid(i % 4, i / 4)));

        var shapes = map.Objects.Select(o => (o.Name, o.Shape, o.Layer)).ToArray();
        Assert.Equal(new[]
        {
            ("pond", MapObjectShape.Ellipse, "zones"), ("hill", MapObjectShape.Polygon, "zones"),
            ("sign", MapObjectShape.Text, "zones"), ("tree", MapObjectShape.Tile, "zones"),
        }, shapes);
        Assert.Equal(("water", new RectF(10, 0, 32, 16)), (map.Objects[0].Type, map.Objects[0].Bounds));
        Assert.Equal(new[] { new Vector2(26, 16), new Vector2(42, 8), new Vector2(58, 16) }, map.Objects[1].Points);
        Assert.Equal("Hello", map.Objects[2].Text);
        // A flipped tile object still names its tile.
        Assert.Equal((9, new RectF(58, 8, 16, 24)), (map.Objects[3].Tile!.GlobalId, map.Objects[3].Bounds));
        Assert.Equal(7, ((Properties)map.Objects[3].Properties["lock"]).GetInt("code"));
    }

    [Fact]
    public void LdtkLevelHasIntGridAutoTilesAndEntitiesWithFields()
    {
        var map = TileMap.Load(Fixture("project.ldtk"));
        Assert.Equal(new[] { "Level_0", "Level_1" }, map.LevelNames);
        Assert.Equal((0, 0, 4, 2, 16), (map.FirstColumn, map.FirstRow, map.Width, map.Height, map.TileWidth));
        Assert.Equal(Color.FromHex("#223344"), map.BackgroundColor);
        Assert.Equal("Start", map.Properties.GetString("title"));
        // LDtk lists the top layer first; the map lists the bottom one first.
        Assert.Equal(new[] { "Background", "Collisions", "Decor" }, map.Layers.Select(l => l.Name));

        var collisions = map.GetLayer("Collisions");
        Assert.True(collisions.IsIntGrid);
        Assert.Equal((1, 2, 0, 0), (collisions.GetValue(0, 1), collisions.GetValue(2, 1), collisions.GetValue(0, 0), collisions.GetValue(9, 9)));
        Assert.Equal("water", collisions.ValueNames[2]);
        Assert.Equal(new[] { false, false, false, false, true, true, true, true },
            Enumerable.Range(0, 8).Select(i => map.IsSolid(i % 4, i / 4)));

        // Auto tiles stack in a cell in file order, with LDtk's flips; the layer offset and opacity apply.
        Assert.Equal(new[]
        {
            "XSPRITE|0|0|0|16|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
            "XSPRITE|0|0|16|16|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
            "XSPRITE|0|0|16|16|16|16|255|255|255|255|10|32|16|16|16|0|0|0",
            "XSPRITE|0|0|32|16|16|16|255|255|255|255|8|32|0|16|16|0|0|0",
            "XSPRITE|0|0|48|16|16|16|255|255|255|255|8|16|0|16|16|0|0|0",
        }, Draw(g => map.Draw(g, "Collisions", new RectF(0, 0, 64, 32))).Lines);
        Assert.Equal("XSPRITE|0|0|2|0|16|16|255|255|255|191|8|0|0|16|16|0|0|0",
            Draw(g => map.Draw(g, "Background", new RectF(0, 0, 64, 32))).Lines[0]);
        Assert.Equal(new[]
        {
            "XSPRITE|0|0|0|0|16|16|255|255|255|255|9|48|0|16|16|0|0|0",
            "XSPRITE|0|0|16|0|16|16|255|255|255|128|11|0|16|16|16|0|0|0",
        }, Draw(g => map.Draw(g, "Decor", new RectF(0, 0, 64, 32))).Lines);

        // Enum tags and custom data become tile properties.
        Assert.True(map.GetTileById(map.Tilesets[0].FirstId + 4)!.Properties.GetBool("Hurts"));
        Assert.Equal("grass", map.GetTileById(map.Tilesets[0].FirstId + 1)!.Properties.GetString("data"));

        var player = Assert.Single(map.Entities);
        Assert.Equal(("Player", "Entities", new RectF(16, 8, 16, 24), new Vector2(24, 32)), (player.Name, player.Layer, player.Bounds, player.Position));
        Assert.Equal(5, player.Tile!.Id);
        var f = player.Properties;
        Assert.Equal((3, 2.5f, Color.FromHex("#FF8000"), "Hero", "b"), (f.GetInt("hp"), f.GetFloat("speed"), f.GetColor("color"), f.GetString("kind"), f.GetString("friend")));
        Assert.Equal(new Vector2(3, 1), f["target"]);
        Assert.Equal(new object[] { "key", "coin" }, (object[])f["loot"]);
        Assert.False(f.ContainsKey("none"));
    }

    [Fact]
    public void LdtkLevelsAreChosenByNameAndMayLiveInTheirOwnFile()
    {
        var second = TileMap.Load(Fixture("project.ldtk"), "Level_1");
        Assert.Equal(("Second", 2, 1), (second.Properties.GetString("title"), second.Width, second.Height));
        Assert.True(second.IsSolid(0, 0));
        Assert.False(second.IsSolid(1, 0));
    }
}
