using System.Numerics;

namespace Quorvane.Tests;

public class InputActionTests : IDisposable
{
    private readonly string _folder = Path.Combine(Path.GetTempPath(), "quorvane-actions-" + Guid.NewGuid().ToString("N"));

    public void Dispose()
    {
        if (Directory.Exists(_folder)) Directory.Delete(_folder, recursive: true);
    }

    private static (ToolkitHarness Harness, InputActions Actions) Start()
    {
        var game = new ProbeGame();
        game.OnLoad = g =>
        {
            g.Input.Actions.Define("jump", Key.Space, GamepadButton.A);
            g.Input.Actions.Define("left", Key.Left, Key.A, InputBinding.Axis(GamepadAxis.LeftX, negative: true));
            g.Input.Actions.Define("right", Key.Right, Key.D, InputBinding.Axis(GamepadAxis.LeftX));
            g.Input.Actions.Define("up", Key.Up);
            g.Input.Actions.Define("down", Key.Down);
            g.Input.Actions.Define("fire", MouseButton.Left, InputBinding.Axis(GamepadAxis.RightTrigger));
        };
        var harness = new ToolkitHarness(game);
        return (harness, game.Input.Actions);
    }

    [Fact]
    public void ActionsFollowAnyOfTheirBindingsWithEdges()
    {
        var (harness, actions) = Start();
        harness.Frame(keys: new[] { Key.Space });
        Assert.True(actions.IsDown("jump") && actions.WasPressed("jump"));
        harness.Frame(keys: new[] { Key.Space }, pads: new[] { (0, new[] { GamepadButton.A }, Vector2.Zero) });
        Assert.True(actions.IsDown("jump"));
        Assert.False(actions.WasPressed("jump"));       // still held by one of its bindings
        harness.Frame(pads: new[] { (2, new[] { GamepadButton.A }, Vector2.Zero) });
        Assert.True(actions.IsDown("jump"));            // any pad by default
        harness.Frame();
        Assert.True(actions.WasReleased("jump"));
        actions.GamepadIndex = 1;
        harness.Frame(pads: new[] { (0, new[] { GamepadButton.A }, Vector2.Zero) });
        Assert.False(actions.IsDown("jump"));           // only pad 1 counts now
        harness.Frame(buttons: new[] { MouseButton.Left });
        Assert.True(actions.WasPressed("fire"));
    }

    [Fact]
    public void SticksGiveValuesAxesAndAVectorThatIsNeverLongerThanOne()
    {
        var (harness, actions) = Start();
        harness.Frame(pads: new[] { (0, Array.Empty<GamepadButton>(), new Vector2(-0.3f, 0)) });
        Assert.Equal(0.3f, actions.Value("left"), 5);
        Assert.False(actions.IsDown("left"));           // below the threshold
        Assert.Equal(-0.3f, actions.Axis("left", "right"), 5);
        harness.Frame(pads: new[] { (0, Array.Empty<GamepadButton>(), new Vector2(-0.8f, 0)) });
        Assert.True(actions.IsDown("left") && actions.WasPressed("left"));
        harness.Frame(keys: new[] { Key.Right, Key.Down });
        var vector = actions.Vector("left", "right", "up", "down");
        Assert.Equal(1f, vector.Length(), 5);
        Assert.Equal(vector.X, vector.Y, 5);
        harness.Frame(keys: new[] { Key.Left, Key.Right });
        Assert.Equal(0f, actions.Axis("left", "right"));
        var error = Assert.Throws<ArgumentException>(() => actions.IsDown("jmup"));
        Assert.Contains("no input action named \"jmup\" (defined: jump, left, right, up, down, fire)", error.Message);
    }

    [Fact]
    public void RebindingTakesTheNextPressOfTheChosenDevicesAndSwallowsIt()
    {
        var (harness, actions) = Start();
        harness.Frame(keys: new[] { Key.Enter });        // the menu's Enter that asked for the rebinding
        actions.StartRebind("jump", devices: InputDevices.Keyboard);
        harness.Frame(keys: new[] { Key.Enter }, pads: new[] { (0, new[] { GamepadButton.B }, Vector2.Zero) });
        Assert.True(actions.IsRebinding);                // a held key and a pad button are not taken
        Assert.False(actions.IsDown("jump"));
        harness.Frame(keys: new[] { Key.W });
        Assert.False(actions.IsRebinding);
        Assert.True(actions.RebindEndedThisFrame);
        Assert.False(actions.WasPressed("jump"));        // the captured press does not also jump
        Assert.Equal(new InputBinding[] { Key.W, GamepadButton.A }, actions.Bindings("jump"));
        harness.Frame(keys: new[] { Key.W });
        Assert.True(actions.IsDown("jump"));
        Assert.False(actions.WasPressed("jump"));

        // A pad press replaces the pad binding; Escape cancels and keeps everything.
        actions.StartRebind("jump");
        harness.Frame(pads: new[] { (0, new[] { GamepadButton.Y }, Vector2.Zero) });
        Assert.Equal(new InputBinding[] { Key.W, GamepadButton.Y }, actions.Bindings("jump"));
        actions.StartRebind("left", slot: 5);
        harness.Frame(pads: new[] { (0, Array.Empty<GamepadButton>(), new Vector2(0, -0.9f)) });
        Assert.Equal(InputBinding.Axis(GamepadAxis.LeftY, negative: true), actions.Bindings("left")[^1]);
        actions.StartRebind("up");
        harness.Frame(keys: new[] { Key.Escape });
        Assert.False(actions.IsRebinding);
        Assert.Equal(new InputBinding[] { Key.Up }, actions.Bindings("up"));
        actions.ResetToDefaults();
        Assert.Equal(new InputBinding[] { Key.Space, GamepadButton.A }, actions.Bindings("jump"));
    }

    [Fact]
    public void BindingsAreSavedAndRestoredAndABadFileChangesNothing()
    {
        var (_, actions) = Start();
        var file = Path.Combine(_folder, "sub", "input.json");
        Directory.CreateDirectory(Path.GetDirectoryName(file)!);
        actions.SetBindings("jump", Key.J, GamepadButton.X, MouseButton.Right);
        actions.SetBindings("left", InputBinding.Axis(GamepadAxis.RightX, true));
        Assert.True(actions.Save(file));
        Assert.False(File.Exists(file + ".tmp"));
        var text = File.ReadAllText(file);
        Assert.Contains("\"jump\": [", text);
        Assert.Contains("\"Key:J\"", text);
        Assert.Contains("\"Axis:RightX-\"", text);

        var (_, fresh) = Start();
        Assert.True(fresh.Load(file));
        Assert.Equal(new InputBinding[] { Key.J, GamepadButton.X, MouseButton.Right }, fresh.Bindings("jump"));
        Assert.Equal(new[] { InputBinding.Axis(GamepadAxis.RightX, true) }, fresh.Bindings("left"));
        Assert.Equal(new InputBinding[] { Key.Up }, fresh.Bindings("up"));

        // Unknown actions are skipped; unknown bindings are dropped with a warning; the rest is taken.
        File.WriteAllText(file, """{"version": 1, "actions": {"gone": ["Key:A"], "up": ["Key:W", "Key:Nope", "Key:65", "Key:A, B", 7]}}""");
        Assert.True(fresh.Load(file));
        Assert.Equal(new InputBinding[] { Key.W }, fresh.Bindings("up"));

        foreach (var bad in new[]
                 {
                     "{\"version\": 1, \"actions\": {\"up\": [\"Key:Q\"]",       // truncated
                     "{\"version\": 2, \"actions\": {\"up\": [\"Key:Q\"]}}",     // another version
                     "{\"actions\": {\"up\": [\"Key:Q\"]}}",
                     "{\"version\": 1, \"actions\": {\"up\": \"Key:Q\"}}",
                     "[]",
                 })
        {
            File.WriteAllText(file, bad);
            Assert.False(fresh.Load(file), bad);
            Assert.Equal(new InputBinding[] { Key.W }, fresh.Bindings("up"));
        }
        Assert.False(fresh.Load(Path.Combine(_folder, "missing.json")));
        Assert.False(fresh.Save(Path.Combine(_folder, "no", "such", "folder", "input.json")));
    }

    [Fact]
    public void BindingTextRoundTripsAndRefusesWhatIsNoName()
    {
        var all = Enum.GetValues<Key>().Select(key => (InputBinding)key)
            .Concat(Enum.GetValues<MouseButton>().Select(button => (InputBinding)button))
            .Concat(Enum.GetValues<GamepadButton>().Select(button => (InputBinding)button))
            .Concat(Enum.GetValues<GamepadAxis>().SelectMany(axis => new[] { InputBinding.Axis(axis), InputBinding.Axis(axis, true) }));
        foreach (var binding in all)
        {
            Assert.True(InputBinding.TryParse(binding.ToString(), out var read), binding.ToString());
            Assert.Equal(binding, read);
        }
        foreach (var text in new[] { null, "", "Key", "Key:", ":A", "Key:a", "Key:65", "Key:A,B", "Pad:Z", "Axis:LeftX", "Axis:Up+", "Mouse: Left" })
        {
            Assert.False(InputBinding.TryParse(text, out _), text ?? "null");
        }
        Assert.Equal("Pad LeftY-", InputBinding.Axis(GamepadAxis.LeftY, true).DisplayName);
        Assert.Equal("Space", ((InputBinding)Key.Space).DisplayName);
    }
}

public class SaveFolderTests
{
    [Theory]
    [InlineData("My Game", "My Game")]
    [InlineData("  Space: the \"Final\" <Frontier>?  ", "Space_ the _Final_ _Frontier__")]
    [InlineData("a/b\\c|d*e", "a_b_c_d_e")]
    [InlineData("Trailing dots...", "Trailing dots")]
    [InlineData("CON", "_CON")]
    [InlineData("lpt1.save", "_lpt1.save")]
    [InlineData("", "Game")]
    [InlineData("...", "Game")]
    [InlineData("tab\there", "tab_here")]
    [InlineData("Ünïcødé 游戏", "Ünïcødé 游戏")]
    public void NamesAreMadeSafeForEveryFileSystem(string name, string expected) => Assert.Equal(expected, SaveFolders.SafeName(name));

    [Fact]
    public void TheBaseFolderFollowsThePlatformsRules()
    {
        string? Env(string name) => name == "XDG_DATA_HOME" ? "/data/me" : null;
        string? Relative(string name) => name == "XDG_DATA_HOME" ? "relative/path" : null;
        Assert.Equal(@"C:\Users\me\AppData\Roaming", SaveFolders.BaseFolder(true, Env, @"C:\Users\me\AppData\Roaming", "/home/me"));
        Assert.Equal("/data/me", SaveFolders.BaseFolder(false, Env, "", "/home/me"));
        Assert.Equal("/home/me/.local/share", SaveFolders.BaseFolder(false, Relative, "", "/home/me"));
        Assert.Equal("/home/me/.local/share", SaveFolders.BaseFolder(false, _ => null, "", "/home/me"));
    }

    [Fact]
    public void TheGamesSaveFolderIsNamedByItsProjectAndCreatedOnFirstUse()
    {
        var root = Path.Combine(Path.GetTempPath(), "quorvane-save-" + Guid.NewGuid().ToString("N"));
        var project = Path.Combine(root, "project");
        Directory.CreateDirectory(project);
        File.WriteAllText(Path.Combine(project, "project.json"), """{"name": "Save: Test", "mainClass": "X.Y"}""");
        var previous = Environment.GetEnvironmentVariable("XDG_DATA_HOME");
        try
        {
            Environment.SetEnvironmentVariable("XDG_DATA_HOME", Path.Combine(root, "data"));
            var game = new ProbeGame();
            _ = new ToolkitHarness(game, project);
            var expected = Path.Combine(root, "data", "Save_ Test");
            Assert.False(Directory.Exists(expected));
            Assert.Equal(expected, game.SaveFolder);
            Assert.True(Directory.Exists(expected));
            game.Input.Actions.Define("jump", Key.Space);
            Assert.True(game.Input.Actions.Save());
            Assert.True(File.Exists(Path.Combine(expected, "input.json")));
        }
        finally
        {
            Environment.SetEnvironmentVariable("XDG_DATA_HOME", previous);
            Directory.Delete(root, recursive: true);
        }
    }
}
