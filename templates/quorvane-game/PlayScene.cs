using System.Numerics;
using Quorvane;

namespace QuorvaneGame;

/// <summary>
/// A title panel (the engine's UI: mouse, arrows and Enter, or a pad), then a player that
/// walks with the arrow keys (or WASD) across a floor, kicking up dust (a particle emitter),
/// under sparks from Game.Random.
/// </summary>
public sealed class PlayScene : Scene
{
    private const float Speed = 240f;
    private Vector2 _player = new(100, 380);
    private readonly List<Vector2> _sparks = new();
    private ParticleEmitter _dust = null!;
    private bool _playing;

    public override void Load()
    {
        Log.Info("Play: arrow keys or WASD move the player.");
        for (var i = 0; i < 12; i++)
        {
            _sparks.Add(new Vector2(Game.Random.Range(0, 960), Game.Random.Range(20, 300)));
        }
        // Its random numbers come from Game.Random too, so a replay kicks up the same dust.
        _dust = new ParticleEmitter(Game.Random, 200)
        {
            Lifetime = new FloatRange(0.3f, 0.6f),
            Speed = new FloatRange(20, 60),
            Angle = new FloatRange(MathF.PI, 2 * MathF.PI),   // upwards
            Gravity = new Vector2(0, 120),
            StartColor = Color.FromHex("#c8b48c"),
            EndColor = Color.FromHex("#c8b48c00"),
            StartSize = new FloatRange(3, 6),
        };
    }

    public override void Update(float deltaTime)
    {
        _dust.Update(deltaTime);
        if (_playing) return;
        // Drawn from Update or Draw alike; a button is true in the frame it is used.
        Ui.BeginPanel(new RectF(330, 215, 300, 180), "QuorvaneGame");
        if (Ui.Button("Play")) _playing = true;
        if (Ui.Button("Quit")) Game.Quit();
        Ui.EndPanel();
    }

    public override void FixedUpdate(float fixedDeltaTime)
    {
        var x = Game.Input.Axis(Key.Left, Key.Right) + Game.Input.Axis(Key.A, Key.D);
        var y = Game.Input.Axis(Key.Up, Key.Down) + Game.Input.Axis(Key.W, Key.S);
        var move = _playing ? new Vector2(Math.Clamp(x, -1, 1), Math.Clamp(y, -1, 1)) : Vector2.Zero;
        _player += move * Speed * fixedDeltaTime;
        _player = Vector2.Clamp(_player, new Vector2(0, 0), new Vector2(960 - 32, 420 - 38));
        _dust.Position = _player + new Vector2(16, 38);
        _dust.Rate = move == Vector2.Zero ? 0 : 60;
        // The sparks drift down the sky and come back at the top.
        for (var i = 0; i < _sparks.Count; i++)
        {
            var spark = _sparks[i] + new Vector2(0, 30 * fixedDeltaTime);
            _sparks[i] = spark.Y > 410 ? new Vector2(Game.Random.Range(0, 960), 0) : spark;
        }
    }

    public override void Draw(Graphics graphics)
    {
        graphics.FillRect(new RectF(0, 420, 960, 120), Color.FromHex("#3c6e3c"));
        foreach (var spark in _sparks)
        {
            graphics.FillRect(new RectF(spark.X, spark.Y, 4, 4), Color.FromHex("#f0e68c"));
        }
        graphics.Sprite("assets/player.png", new RectF(_player.X, _player.Y, 32, 38), Color.FromHex("#dc3c3c"));
        _dust.Draw(graphics);
        graphics.Screen.DrawText($"Time {Game.Time:0.0}", 10, 10, 20, Color.White);
    }
}
