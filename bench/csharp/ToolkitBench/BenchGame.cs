using System.Numerics;
using Quorvane;

namespace ToolkitBench;

/// <summary>
/// The toolkit under a steady load, nothing allocated by the game itself once running
/// (tests/csharp/ScriptHost.Tests runs it too, to hold the toolkit to 0 bytes a frame):
/// PARTICLES textured particles alive (default 1,000), 10 tweens, a timer, a menu of 10
/// widgets, input action queries, and 200 bodies moved through a spatial hash and slid
/// against boxes every frame. Run it with --stats: host_alloc_bytes is then the toolkit's.
/// </summary>
public sealed class BenchGame : Game
{
    private const int Bodies = 200;
    private static readonly string[] Items = { "Low", "Medium", "High" };
    private readonly float[] _tweened = new float[10];
    private readonly List<int> _found = new(Bodies);
    private readonly RectF[] _walls = { new(0, 700, 1280, 20), new(0, 0, 20, 720), new(1260, 0, 20, 720) };
    private readonly float[] _speed = new float[Bodies];
    private readonly SpatialHash<int> _hash = new(64f);
    private ParticleEmitter _emitter = null!;
    private bool _toggle = true;
    private float _slider = 0.5f;
    private string _text = "bench";
    private int _item = 1;
    private int _ticks;

    public override void Load()
    {
        var count = int.TryParse(Environment.GetEnvironmentVariable("PARTICLES"), out var n) && n > 0 ? n : 1000;
        _emitter = new ParticleEmitter(Random, count)
        {
            Position = new Vector2(640, 360),
            SpawnSize = new Vector2(1200, 600),
            Rate = count,               // lives of 0.5 to 1.5 s: about count alive, and no wave of deaths
            Lifetime = new FloatRange(0.5f, 1.5f),
            Speed = new FloatRange(10, 60),
            Gravity = new Vector2(0, 30),
            Drag = 0.5f,
            StartColor = new Color(255, 230, 150),
            EndColor = new Color(255, 80, 40, 0),
            StartSize = new FloatRange(8, 16),
            Spin = new FloatRange(-2, 2),
            Texture = "spark.png",
            Layer = 1,
        };
        _emitter.Burst(count);
        for (var i = 0; i < _tweened.Length; i++)
        {
            var slot = i;
            Tween.To(0f, 100f, 0.5f + 0.1f * i, value => _tweened[slot] = value, (Ease)(i * 3 % 31)).Repeat(-1, yoyo: true);
        }
        Timer.Every(0.25f, () => _ticks++);
        Input.Actions.Define("left", Key.Left, InputBinding.Axis(GamepadAxis.LeftX, true));
        Input.Actions.Define("right", Key.Right, InputBinding.Axis(GamepadAxis.LeftX));
        Input.Actions.Define("jump", Key.Space, GamepadButton.A);
        for (var i = 0; i < Bodies; i++)
        {
            _hash.Add(i, new RectF(Random.Range(40, 1200), Random.Range(40, 600), 16, 16));
            _speed[i] = Random.Range(100, 400);
        }
    }

    public override void Update(float deltaTime)
    {
        _emitter.Update(deltaTime);
        var move = Input.Actions.Axis("left", "right") + (Input.Actions.IsDown("jump") ? 1 : 0);
        // Back and forth across the floor, into the walls at the ends: a steady game meets the
        // same cells again, so the hash stops growing (the allocation test holds it to that).
        var sweep = FrameNumber / 30 % 2 == 0 ? 1f : -1f;
        for (var i = 0; i < Bodies; i++)
        {
            var result = Collide.MoveAndSlide(_hash.BoundsOf(i), new Vector2(sweep * _speed[i] + move, 400f) * deltaTime, _walls);
            _hash.Move(i, result.Box);
        }
        _found.Clear();
        _hash.Query(new RectF(400, 200, 400, 300), _found);

        Ui.BeginPanel(new RectF(20, 20, 320, 470), "Bench");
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

    public override void Draw(Graphics graphics)
    {
        _emitter.Draw(graphics);
        for (var i = 0; i < _tweened.Length; i++)
        {
            graphics.Screen.FillRect(400 + i * 30, 700 - _tweened[i], 20, 10, new Color(120, 200, 255));
        }
    }
}
