using System.Numerics;
using Quorvane;

namespace ToolkitGame;

/// <summary>project.json's "startScene" picks what is tested: "Particles" or "Menu".</summary>
public sealed class MainGame : Game
{
    public MainGame()
    {
        AddScene("Particles", () => new ParticleScene());
        AddScene("Menu", () => new MenuScene());
    }
}

/// <summary>
/// Every random number comes from Game.Random and every motion from the frame's delta, so
/// a replay draws the same particles: a textured fountain in the world, a burst of squares
/// on the screen every half second, and an emitter carried across by a tween.
/// </summary>
public sealed class ParticleScene : Scene
{
    private ParticleEmitter _fountain = null!;
    private ParticleEmitter _bursts = null!;
    private ParticleEmitter _trail = null!;

    public override void Load()
    {
        _fountain = new ParticleEmitter(Game.Random, 2000)
        {
            Position = new Vector2(320, 300),
            SpawnSize = new Vector2(20, 0),
            Rate = 120,
            Lifetime = new FloatRange(0.8f, 1.6f),
            Speed = new FloatRange(120, 220),
            Angle = new FloatRange(-MathF.PI / 2 - 0.4f, -MathF.PI / 2 + 0.4f),
            Gravity = new Vector2(0, 220),
            Drag = 0.3f,
            StartColor = new Color(255, 240, 160),
            EndColor = new Color(255, 80, 40, 0),
            StartSize = new FloatRange(10, 18),
            EndSizeScale = 0.3f,
            Spin = new FloatRange(-4, 4),
            Texture = "spark.png",
            Layer = 2,
        };
        _bursts = new ParticleEmitter(Game.Random, 500)
        {
            Speed = new FloatRange(40, 160),
            Lifetime = new FloatRange(0.3f, 0.9f),
            StartColor = new Color(120, 220, 255),
            EndColor = new Color(40, 60, 255, 0),
            StartSize = 6,
            Drag = 2,
            Space = ParticleSpace.Screen,
            Layer = 5,
        };
        _trail = new ParticleEmitter(Game.Random, 500)
        {
            Rate = 60,
            Speed = new FloatRange(5, 20),
            Lifetime = 0.7f,
            StartColor = new Color(160, 255, 160, 200),
            EndColor = new Color(160, 255, 160, 0),
            StartSize = 8,
            EndSizeScale = 2,
        };
        var spot = 0;
        Timer.Every(0.5f, () =>
        {
            _bursts.Position = new Vector2(120 + 200 * (spot++ % 3), 90);
            _bursts.Burst(40);
        });
        Tween.To(new Vector2(40, 200), new Vector2(600, 200), 2f, position => _trail.Position = position, Ease.SineInOut)
            .Repeat(-1, yoyo: true);
    }

    public override void Update(float deltaTime)
    {
        _fountain.Update(deltaTime);
        _bursts.Update(deltaTime);
        _trail.Update(deltaTime);
    }

    public override void Draw(Graphics g)
    {
        g.FillRect(new RectF(0, 300, 640, 60), new Color(40, 44, 60));
        _trail.Draw(g);
        _fountain.Draw(g);
        _bursts.Draw(g);
    }
}

/// <summary>A settings menu; each use is logged, so a test sees what the input did.</summary>
public sealed class MenuScene : Scene
{
    private static readonly string[] Difficulties = { "Easy", "Normal", "Hard", "Brutal" };
    private bool _music = true;
    private float _volume = 0.5f;
    private string _name = "";
    private int _difficulty = 1;

    public override void Load() => Ui.Theme.FontSize = 18f;

    public override void Update(float deltaTime)
    {
        Ui.Theme.RowHeight = 30f;
        Ui.BeginPanel(380, 340, "Settings");
        if (Ui.Button("Start")) Log.Info("Menu: Start");
        if (Ui.Toggle("Music", ref _music)) Log.Info($"Menu: Music {(_music ? "on" : "off")}");
        if (Ui.Slider("Volume", ref _volume, 0f, 1f, 0.1f)) Log.Info($"Menu: Volume {_volume:0.0}");
        if (Ui.TextField("Name", ref _name, 12)) Log.Info($"Menu: Name {_name}");
        if (Ui.List(Difficulties, ref _difficulty, 2)) Log.Info($"Menu: Difficulty {Difficulties[_difficulty]}");
        if (Ui.Button("Quit"))
        {
            Log.Info("Menu: Quit");
            Game.Quit();
        }
        Ui.EndPanel();
    }
}
