using System.Text;
using static Quorvane.Tests.Toolkit.SpriteSheetTests;
using static Quorvane.Tests.Toolkit.TileMapTests;

namespace Quorvane.Tests.Toolkit;

public class BadMapTests
{
    private static string Edit(string fixture, string from, string to)
    {
        var text = File.ReadAllText(Fixture(fixture));
        Assert.Contains(from, text);
        return text.Replace(from, to);
    }

    public static TheoryData<string, string, string> BrokenMaps() => new()
    {
        { "cut.tmj", File.ReadAllText(Fixture("infinite.tmj"))[..500], "the file is truncated or is not valid JSON (line " },
        { "cut.tmx", File.ReadAllText(Fixture("finite.tmx"))[..400], "the file is truncated or is not valid XML (line " },
        { "v2.tmj", Edit("infinite.tmj", "\"version\": \"1.10\"", "\"version\": \"2.0\""),
          "map format version 2.0 is not supported (this reader knows version 1.x, written by Tiled 1.0 and later)" },
        { "iso.tmx", Edit("finite.tmx", "orientation=\"orthogonal\" renderorder", "orientation=\"isometric\" renderorder"),
          "the orientation \"isometric\" is not supported (only orthogonal maps are)" },
        { "nots.tmx", Edit("finite.tmx", "source=\"terrain.tsx\"", "source=\"nowhere.tsx\""), "the tileset \"nowhere.tsx\" was not found (looked for " },
        { "nots.tmj", Edit("infinite.tmj", "\"source\": \"terrain.tsj\"", "\"source\": \"gone/terrain.tsj\""), "the tileset \"gone/terrain.tsj\" was not found" },
        { "noimg.tmx", Edit("finite.tmx", "source=\"tree.png\"", "source=\"bush.png\""), "the image \"bush.png\" of tileset \"props\" was not found" },
        { "short.tmx", Edit("finite.tmx", "eJxjYmBgYELCIMDIgAAAAPwACg==", "eJxjYmBgYMKD"), "layer \"zlib\" has zlib data that is truncated or damaged" },
        { "few.tmx", Edit("finite.tmx", "5,6,7,8", "5,6,7"), "layer \"csv\" has 7 tiles of data where 4 x 2 = 8 were expected (truncated?)" },
        { "csv.tmx", Edit("finite.tmx", "5,6,7,8", "5,6,x,8"), "layer \"csv\" has CSV data with \"x\" where a tile id belongs" },
        { "b64.tmx", Edit("finite.tmx", "AAAAAAAAAAAFAAAA", "AAAA*AAAAAAFAAAA"), "layer \"plain\" has base64 data that is damaged" },
        { "zstd.tmj", Edit("infinite.tmj", "\"compression\": \"gzip\"", "\"compression\": \"zstd\""),
          "layer \"deco\" uses zstd compression, which is not supported (save with zlib, gzip or CSV)" },
        { "gid.tmj", Edit("infinite.tmj", "[2, 2, 2, 2, 9, 0, 0, 0]", "[2, 2, 2, 2, 99, 0, 0, 0]"), "layer \"ground\" uses tile id 99, which no tileset of the map has" },

        { "far.tmj", Edit("infinite.tmj", "{ \"x\": 0, \"y\": 0, \"width\": 4", "{ \"x\": 90000000, \"y\": 90000000, \"width\": 4"), "more than the 16777216 a layer may have" },
        { "width.tmj", Edit("infinite.tmj", "\"tilewidth\": 16, \"tileheight\": 16, \"backgroundcolor\"", "\"tilewidth\": \"wide\", \"tileheight\": 16, \"backgroundcolor\""),
          "\"tilewidth\" is \"wide\" where a number belongs" },
        { "old.ldtk", Edit("project.ldtk", "\"jsonVersion\": \"1.5.3\"", "\"jsonVersion\": \"0.9.3\""), "LDtk project version 0.9.3 is not supported (this reader knows version 1.x)" },
        { "notldtk.ldtk", "{}", "the file is not an LDtk project (it has no \"jsonVersion\")" },

        { "grid.ldtk", Edit("project.ldtk", "\"intGridCsv\": [0, 0, 0, 0, 1, 1, 2, 1]", "\"intGridCsv\": [0, 0, 1]"),
          "IntGrid layer \"Collisions\" has 3 values where 4 x 2 = 8 were expected (truncated?)" },
        { "tile.ldtk", Edit("project.ldtk", "\"f\": 0, \"t\": 2,", "\"f\": 0, \"t\": 200,"), "layer \"Collisions\" uses tile 200, which tileset \"Terrain\" does not have" },
        { "map.txt", "hello", "\".txt\" is not a map format TileMap reads" },
    };

    [Theory]
    [MemberData(nameof(BrokenMaps))]
    public void BrokenMapsNameTheFileAndTheProblem(string name, string content, string problem)
    {
        var file = WriteTemp(name, Encoding.UTF8.GetBytes(content));
        var error = Assert.Throws<ContentLoadException>(() => TileMap.Load(file));
        Assert.StartsWith(file + ": ", error.Message);
        Assert.Contains(problem, error.Message);
    }

    [Fact]
    public void ProblemsElsewhereNameTheirOwnFileAndMissingLevelsListTheLevels()
    {
        var folder = Path.GetDirectoryName(WriteTemp("x", Array.Empty<byte>()))!;
        File.WriteAllText(Path.Combine(folder, "terrain.tsj"), "{ \"type\": \"tileset\", ");
        var tileset = Assert.Throws<ContentLoadException>(() => TileMap.Load(Path.Combine(folder, "infinite.tmj")));
        Assert.Equal(Path.Combine(folder, "terrain.tsj"), tileset.FilePath);
        Assert.Contains("is truncated or is not valid JSON", tileset.Problem);

        File.WriteAllText(Path.Combine(folder, "terrain.tsj"),
            Edit("terrain.tsj", "{ \"tileid\": 3, \"duration\": 200 }", "{ \"tileid\": 40, \"duration\": 200 }"));
        Assert.Contains("the animation of tile 2 in tileset \"terrain\" shows tile 40, which the tileset does not have",
            Assert.Throws<ContentLoadException>(() => TileMap.Load(Path.Combine(folder, "infinite.tmj"))).Message);

        File.WriteAllText(Path.Combine(folder, "levels.ldtk"), Edit("project.ldtk", "project/Level_1.ldtkl", "project/Level_9.ldtkl"));
        Assert.Contains("the level file \"project/Level_9.ldtkl\" was not found",
            Assert.Throws<ContentLoadException>(() => TileMap.Load(Path.Combine(folder, "levels.ldtk"), "Level_1")).Message);

        var level = Assert.Throws<ContentLoadException>(() => TileMap.Load(Fixture("project.ldtk"), "Level_7"));
        Assert.Equal("the project has no level named \"Level_7\"; its levels: \"Level_0\", \"Level_1\"", level.Problem);
        var missing = Assert.Throws<ContentLoadException>(() => TileMap.Load(Path.Combine(folder, "nothing.tmx")));
        Assert.Equal("the file was not found", missing.Problem);
    }
}
