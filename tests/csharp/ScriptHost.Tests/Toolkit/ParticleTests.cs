using System.Numerics;

namespace Quorvane.Tests;

public class ParticleTests
{
    private static string[] Run(ulong seed, int frames, Action<ParticleEmitter> setup)
    {
        var game = new ProbeGame();
        ParticleEmitter? emitter = null;
        game.OnLoad = g =>
        {
            emitter = new ParticleEmitter(g.Random, 500);
            setup(emitter);
        };
        game.OnUpdate = (_, dt) => emitter!.Update(dt);
        game.OnDraw = (_, g) => emitter!.Draw(g);
        game.Random.Reseed(seed);
        var harness = new ToolkitHarness(game);
        string[] last = Array.Empty<string>();
        for (var i = 0; i < frames; i++) last = harness.Frame(1f / 60f);
        return last;
    }

    private static void Sparks(ParticleEmitter e)
    {
        e.Position = new Vector2(100, 100);
        e.Rate = 300;
        e.Lifetime = new FloatRange(0.2f, 0.6f);
        e.Speed = new FloatRange(20, 80);
        e.Gravity = new Vector2(0, 200);
        e.Drag = 1f;
        e.Texture = "spark.png";
        e.Spin = new FloatRange(-3, 3);
        e.Frames = new[] { new RectF(0, 0, 4, 4), new RectF(4, 0, 4, 4) };
        e.FrameMode = ParticleFrames.Random;
        e.Layer = 3;
    }

    [Fact]
    public void TheSameSeedDrawsTheSameParticlesAndAnotherSeedDoesNot()
    {
        var first = Run(42, 30, Sparks);
        Assert.True(first.Count(line => line.StartsWith("XSPRITE|3|0|")) > 50);
        Assert.Equal(first, Run(42, 30, Sparks));
        Assert.NotEqual(first, Run(43, 30, Sparks));
    }

    [Fact]
    public void ParticlesMoveAgeFadeAndDie()
    {
        var random = new GameRandom(1);
        var emitter = new ParticleEmitter(random, 4)
        {
            Position = new Vector2(10, 20),
            Speed = 100,
            Angle = 0,
            Lifetime = 1,
            Gravity = new Vector2(0, 50),
            StartColor = new Color(255, 0, 0, 255),
            EndColor = new Color(0, 0, 255, 0),
            StartSize = 10,
            EndSizeScale = 0,
            Space = ParticleSpace.Screen,
        };
        emitter.Burst(10);
        Assert.Equal(4, emitter.Count);                      // the capacity
        emitter.Update(0.5f);
        var lines = Lines(emitter.Draw);
        // Moved right 50, fell 12.5 (velocity first), half faded, half shrunk, on screen.
        Assert.Equal(4, lines.Length);
        Assert.All(lines, line => Assert.Equal("XRECT|0|1|57.5|30|5|5|128|0|128|128", line));
        emitter.Update(0.5f);
        Assert.Equal(0, emitter.Count);

        emitter.Rate = 30;
        emitter.Update(0.1f);
        Assert.Equal(3, emitter.Count);
        emitter.Emitting = false;
        emitter.Update(0.1f);
        Assert.Equal(3, emitter.Count);
        emitter.Update(float.NaN);                           // no number moves nothing
        emitter.Clear();
        Assert.Equal(0, emitter.Count);
        Assert.Throws<ArgumentOutOfRangeException>(() => new ParticleEmitter(random, 0));
    }

    [Fact]
    public void OpaqueWorldSquaresStayInTheirLayer()
    {
        var emitter = new ParticleEmitter(new GameRandom(2)) { StartColor = Color.Red, EndColor = Color.Red, Speed = 0 };
        emitter.Burst(1);
        Assert.Equal(new[] { "XRECT|0|0|-4|-4|8|8|255|0|0|255" }, Lines(emitter.Draw));
    }

    private static string[] Lines(Action<Graphics> draw) => DrawingApiTests.Lines(draw);
}
