using System.Globalization;
using System.Numerics;

namespace Quorvane.Tests;

/// <summary>Everything of the toolkit at once, as a steady game uses it; the game itself allocates nothing per frame.</summary>
public sealed class BusyToolkitGame : Game
{
    private static readonly string[] Items = { "One", "Two", "Three" };
    private readonly float[] _values = new float[10];
    private readonly List<int> _found = new();
    private readonly RectF[] _walls = { new(0, 700, 1280, 20) };
    private readonly SpatialHash<int> _hash = new(32f);
    private ParticleEmitter _emitter = null!;
    private bool _toggle;
    private float _slider = 0.5f;
    private string _text = "abc";
    private int _item;

    public override void Load()
    {
        _emitter = new ParticleEmitter(Random, 1000)
        {
            Rate = 1000, Lifetime = new FloatRange(0.5f, 1.5f), Texture = "spark.png", Spin = new FloatRange(-1, 1),
            EndColor = Color.White.WithAlpha(0),
        };
        _emitter.Burst(1000);
        for (var i = 0; i < _values.Length; i++)
        {
            var slot = i;
            Tween.To(0f, 1f, 0.1f + i * 0.05f, value => _values[slot] = value, (Ease)i).Repeat(-1, yoyo: true);
        }
        Quorvane.Timer.Every(0.05f, () => _values[0] += 0f);
        Input.Actions.Define("jump", Key.Space, GamepadButton.A);
        Input.Actions.Define("left", Key.A, InputBinding.Axis(GamepadAxis.LeftX, true));
        Input.Actions.Define("right", Key.D, InputBinding.Axis(GamepadAxis.LeftX));
        for (var i = 0; i < 100; i++) _hash.Add(i, new RectF(i * 12f, i * 7f % 600, 10, 10));
    }

    public override void Update(float deltaTime)
    {
        _emitter.Update(deltaTime);
        var push = Input.Actions.Vector("left", "right", "jump", "jump");
        // Back and forth: the hash meets the same cells again, so it stops growing.
        var step = FrameNumber / 10 % 2 == 0 ? 20f : -20f;
        for (var i = 0; i < 100; i++)
        {
            var moved = Collide.MoveAndSlide(_hash.BoundsOf(i), new Vector2(push.X + step, 0), _walls);
            _hash.Move(i, moved.Box);
        }
        _found.Clear();
        _hash.Query(new RectF(100, 100, 300, 300), _found);
        Ui.BeginPanel(400, 500, "Busy");
        Ui.Label("Ten widgets");
        Ui.Button("Button");
        Ui.Toggle("Toggle", ref _toggle);
        Ui.Slider("Slider", ref _slider, 0f, 1f);
        Ui.TextField("Text", ref _text);
        Ui.List(Items, ref _item, 2);
        Ui.BeginRow(2);
        Ui.Button("A");
        Ui.Button("B");
        Ui.EndRow();
        Ui.Button("Last");
        Ui.EndPanel();
    }

    public override void Draw(Graphics graphics) => _emitter.Draw(graphics);
}

public class ToolkitAllocationTests
{
    [Fact]
    public void SteadyToolkitFramesAllocateNothing()
    {
        var output = PerformanceTests.RunOverStreams(new BusyToolkitGame(), 100);
        var reports = output.Split('\n').Where(line => line.StartsWith("XSTATS|", StringComparison.Ordinal))
            .Select(line => long.Parse(line[7..], CultureInfo.InvariantCulture)).ToArray();
        Assert.Equal(99, reports.Length);
        // Once warm (first calls, buffers and the hash's cells grown to their size): nothing.
        Assert.All(reports.Skip(30), bytes => Assert.Equal(0, bytes));
        Assert.Contains("XSPRITE|0|0|", output);   // the particles were drawn
        Assert.Contains("XTEXT|1000|1|", output);  // and the menu
    }
}
