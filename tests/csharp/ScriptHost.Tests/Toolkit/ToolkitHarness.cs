using System.Numerics;
using Quorvane.Wire;

namespace Quorvane.Tests;

/// <summary>A game whose frames run the test's code, for driving the toolkit through the real runner.</summary>
public sealed class ProbeGame : Game
{
    public Action<ProbeGame>? OnLoad { get; set; }
    public Action<ProbeGame, float>? OnUpdate { get; set; }
    public Action<ProbeGame, Graphics>? OnDraw { get; set; }

    public ProbeGame() => AddScene("Main", () => new ProbeScene());

    public override void Load() => OnLoad?.Invoke(this);
    public override void Update(float deltaTime)
    {
        base.Update(deltaTime);
        OnUpdate?.Invoke(this, deltaTime);
    }
    public override void Draw(Graphics graphics) => OnDraw?.Invoke(this, graphics);

    public void Switch(string name) => LoadScene(name);
    public void Register(string name) => AddScene(name, () => new ProbeScene());

    private sealed class ProbeScene : Scene { }
}

/// <summary>Runs a game frame by frame as the host does, with input given per frame; returns each frame's lines.</summary>
public sealed class ToolkitHarness
{
    private readonly LineWriter _lines = new();
    private readonly Graphics _graphics;
    private readonly GameRunner _runner;

    public ToolkitHarness(Game game, string? projectFolder = null)
    {
        _graphics = new Graphics(_lines, projectFolder);
        _runner = new GameRunner(game, new GameSettings(projectFolder ?? "/nonexistent-project", "", 1f / 60f, 0, 0));
        _runner.Start();
        Take();
    }

    public Game Game => _runner.Game;

    /// <summary>One frame: <paramref name="pads"/> maps slot to (buttons, left stick); text is what was typed.</summary>
    public string[] Frame(float dt = 1f / 60f, Key[]? keys = null, Vector2 mouse = default, MouseButton[]? buttons = null,
        string text = "", (int Slot, GamepadButton[] Buttons, Vector2 Stick)[]? pads = null, Vector2 windowSize = default)
    {
        Game.Input.SetNextFrame(Vector2.Zero, text);
        foreach (var (slot, held, stick) in pads ?? Array.Empty<(int, GamepadButton[], Vector2)>())
        {
            var bits = held.Aggregate(0u, (set, button) => set | (1u << (int)button));
            Game.Input.SetNextGamepad(slot, new GamepadState(true, bits, stick, Vector2.Zero, 0f, 0f));
        }
        Game.Window.Report(windowSize == default ? new Vector2(1280, 720) : windowSize, false, true);
        _runner.Frame(dt, (keys ?? Array.Empty<Key>()).Select(key => (int)key), mouse,
            (buttons ?? Array.Empty<MouseButton>()).Select(button => (int)button), _graphics);
        return Take();
    }

    private string[] Take()
    {
        var output = new StringWriter { NewLine = "\n" };
        _lines.FlushTo(output);
        return output.ToString().Split('\n', StringSplitOptions.RemoveEmptyEntries);
    }
}
