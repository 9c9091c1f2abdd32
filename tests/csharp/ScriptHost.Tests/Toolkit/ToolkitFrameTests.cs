using System.Globalization;
using System.Numerics;
using static Quorvane.Tests.Toolkit.TileMapTests;

namespace Quorvane.Tests.Toolkit;

/// <summary>A game that scrolls over tile maps (animated, flipped, LDtk auto tiles) and plays a sprite animation.</summary>
public sealed class ScrollingMapGame : Game
{
    private TileMap _tiled = null!;
    private TileMap _ldtk = null!;
    private Animator _hero = null!;

    public override void Load()
    {
        _tiled = TileMap.Load(Fixture("infinite.tmj"));
        _ldtk = TileMap.Load(Fixture("project.ldtk"));
        _hero = new Animator(SpriteSheet.Load(Fixture("hero-hash.json")));
        Camera.ViewWidth = 48;
        Camera.ViewHeight = 32;
    }

    public override void Update(float deltaTime)
    {
        // Every tile comes into view within the first ten frames (first uses warm up lazily
        // made tables), then the pan repeats.
        Camera.X = -64 + FrameNumber % 10 * 10;
        Camera.Y = -32 + FrameNumber % 5 * 8;
        _tiled.Update(deltaTime);
        _hero.Play(FrameNumber % 8 < 4 ? "run" : "hit");
        _hero.Update(deltaTime);
    }

    public override void Draw(Graphics graphics)
    {
        _tiled.Draw(graphics, "ground");
        _tiled.Draw(graphics, "deco", layer: 1);
        _ldtk.Draw(graphics, "Collisions");
        _ldtk.Draw(graphics, "Decor");
        _hero.Draw(graphics, new Vector2(Camera.X + 20, Camera.Y + 20), 2f, new SpriteOptions { FlipX = FrameNumber % 2 == 0 }, "feet");
        graphics.Collider(1, new RectF(0, 0, 1, 1));
    }
}

public class ToolkitFrameTests
{
    [Fact]
    public void DrawingMapsAndAnimationsAllocatesNothingPerSteadyFrame()
    {
        var output = PerformanceTests.RunOverStreams(new ScrollingMapGame(), 120);
        var reports = output.Split('\n').Where(line => line.StartsWith("XSTATS|", StringComparison.Ordinal))
            .Select(line => long.Parse(line[7..], CultureInfo.InvariantCulture)).ToArray();
        Assert.Equal(119, reports.Length);
        Assert.All(reports.Skip(10), bytes => Assert.Equal(0, bytes));
        // And the tiles did get drawn.
        Assert.Contains("XSPRITE|1|0|", output);
    }
}
