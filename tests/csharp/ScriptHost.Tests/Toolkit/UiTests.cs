using System.Numerics;

namespace Quorvane.Tests;

public class UiTests
{
    private sealed class Menu
    {
        public readonly List<string> Used = new();
        public bool Sound = true;
        public float Volume = 0.5f;
        public string Name = "";
        public int Level;
        public readonly string[] Levels = { "One", "Two", "Three", "Four" };

        public void Build(Ui ui)
        {
            ui.BeginPanel(400, 500, "Menu");
            if (ui.Button("Play")) Used.Add("Play");                            // 0
            if (ui.Toggle("Sound", ref Sound)) Used.Add("Sound " + Sound);      // 1
            if (ui.Slider("Volume", ref Volume, 0, 1, 0.25f)) Used.Add("Volume " + Volume);  // 2
            if (ui.TextField("Name", ref Name, 5)) Used.Add("Name " + Name);    // 3
            if (ui.List(Levels, ref Level, 2)) Used.Add("Level " + Level);      // 4
            ui.Label("Hint");
            if (ui.Button("Quit")) Used.Add("Quit");                            // 5
            ui.EndPanel();
        }
    }

    private static (ToolkitHarness Harness, Menu Menu, ProbeGame Game) Start(bool show = true)
    {
        var menu = new Menu();
        var game = new ProbeGame();
        game.OnUpdate = (g, _) =>
        {
            if (show) menu.Build(g.Ui);
        };
        var harness = new ToolkitHarness(game);
        harness.Frame();   // the first frame numbers the widgets; navigation starts after it
        return (harness, menu, game);
    }

    [Fact]
    public void KeysMoveTheFocusInCallOrderAndUseTheFocusedWidget()
    {
        var (h, menu, game) = Start();
        Assert.Equal(0, game.Ui.FocusIndex);
        h.Frame(keys: new[] { Key.Enter });
        h.Frame(keys: new[] { Key.Down });                 // to Sound
        h.Frame(keys: new[] { Key.Space });                // flips it
        h.Frame();
        h.Frame(keys: new[] { Key.Down });                 // to Volume
        h.Frame(keys: new[] { Key.Right });                // one step up
        h.Frame();
        h.Frame(keys: new[] { Key.Up });                   // back to Sound, then wrap from the top to Quit
        h.Frame();
        h.Frame(keys: new[] { Key.Up });
        h.Frame();
        h.Frame(keys: new[] { Key.Up });
        Assert.Equal(5, game.Ui.FocusIndex);
        h.Frame(keys: new[] { Key.Enter });
        Assert.Equal(new[] { "Play", "Sound False", "Volume 0.75", "Quit" }, menu.Used);
    }

    [Fact]
    public void AHeldDirectionRepeatsAfterADelay()
    {
        var (h, _, game) = Start();
        h.Frame(keys: new[] { Key.Tab });
        Assert.Equal(1, game.Ui.FocusIndex);
        for (var i = 0; i < 20; i++) h.Frame(0.01f, keys: new[] { Key.Down });   // 0.2 s: one step only
        Assert.Equal(2, game.Ui.FocusIndex);
        for (var i = 0; i < 30; i++) h.Frame(0.01f, keys: new[] { Key.Down });   // past the delay: repeats
        Assert.True(game.Ui.FocusIndex >= 4, game.Ui.FocusIndex.ToString());
        h.Frame(keys: new[] { Key.Shift });
        h.Frame(keys: new[] { Key.Shift, Key.Tab });
        Assert.True(game.Ui.FocusIndex >= 3);
    }

    [Fact]
    public void AGamepadNavigatesWithTheDPadOrStickAndActsWithA()
    {
        var (h, menu, game) = Start();
        var none = Array.Empty<GamepadButton>();
        h.Frame(pads: new[] { (1, new[] { GamepadButton.DPadDown }, Vector2.Zero) });
        h.Frame(pads: new[] { (1, none, Vector2.Zero) });
        h.Frame(pads: new[] { (1, none, new Vector2(0, 0.9f)) });                 // the stick: down to Volume
        h.Frame(pads: new[] { (1, none, new Vector2(-0.9f, 0)) });                // and left: one step
        Assert.Equal(2, game.Ui.FocusIndex);
        h.Frame(pads: new[] { (1, none, Vector2.Zero) });
        h.Frame(pads: new[] { (1, new[] { GamepadButton.DPadUp }, Vector2.Zero) });
        h.Frame(pads: new[] { (1, new[] { GamepadButton.A }, Vector2.Zero) });
        Assert.Equal(new[] { "Volume 0.25", "Sound False" }, menu.Used);
    }

    [Fact]
    public void TheMouseHoversClicksAndDrags()
    {
        var (h, menu, game) = Start();
        // The panel is 400 x 500 in the middle of 1280 x 720: widgets from x 456, y 110 + title.
        var play = new Vector2(640, 110 + 16 + 34 + 16 + 20);
        h.Frame(mouse: play);
        h.Frame(mouse: play, buttons: new[] { MouseButton.Left });
        Assert.Empty(menu.Used);                                  // a click ends on the release
        h.Frame(mouse: play);
        Assert.Equal(new[] { "Play" }, menu.Used);

        var slider = play + new Vector2(0, 48 * 2);               // Volume's row; its track is the right 58 %
        var trackLeft = 456 + 368 * 0.42f + 4;
        var trackWidth = 368 * 0.58f - 8;
        h.Frame(mouse: slider with { X = trackLeft + 10 });
        h.Frame(mouse: slider with { X = trackLeft + 10 }, buttons: new[] { MouseButton.Left });
        h.Frame(mouse: slider with { X = trackLeft + trackWidth * 0.8f }, buttons: new[] { MouseButton.Left });
        h.Frame(mouse: slider with { X = trackLeft + trackWidth * 0.8f });
        Assert.Equal(new[] { "Play", "Volume 0", "Volume 0.75" }, menu.Used);
        Assert.Equal(2, game.Ui.FocusIndex);

        // A press that starts off a button and ends on it is no click.
        h.Frame(mouse: new Vector2(10, 10), buttons: new[] { MouseButton.Left });
        h.Frame(mouse: play, buttons: new[] { MouseButton.Left });
        h.Frame(mouse: play);
        Assert.Equal(3, menu.Used.Count);
    }

    [Fact]
    public void TheTextFieldTakesTypedTextAndTheListKeepsUpAndDownUntilItsEnds()
    {
        var (h, menu, game) = Start();
        game.Ui.FocusIndex = 3;
        h.Frame(text: "ab c\u0007");
        h.Frame(keys: new[] { Key.Space }, text: "def");                // Space types; it does not act
        h.Frame(keys: new[] { Key.Backspace });
        Assert.Equal(new[] { "Name ab c", "Name ab cd", "Name ab c" }, menu.Used);
        menu.Used.Clear();
        h.Frame(keys: new[] { Key.Down });                              // into the list
        Assert.Equal(4, game.Ui.FocusIndex);
        for (var i = 0; i < 4; i++)
        {
            h.Frame();
            h.Frame(keys: new[] { Key.Down });
        }
        Assert.Equal(new[] { "Level 1", "Level 2", "Level 3" }, menu.Used);
        Assert.Equal(5, game.Ui.FocusIndex);                            // the fourth Down left the list
    }

    [Fact]
    public void AMenuThatReappearsStartsAtItsTopAndARebindingKeepsItsPress()
    {
        var show = true;
        var menu = new Menu();
        var game = new ProbeGame();
        game.OnLoad = g => g.Input.Actions.Define("jump", Key.Space);
        game.OnUpdate = (g, _) =>
        {
            if (show) menu.Build(g.Ui);
        };
        var h = new ToolkitHarness(game);
        h.Frame();
        h.Frame(keys: new[] { Key.Down });
        Assert.Equal(1, game.Ui.FocusIndex);
        show = false;
        h.Frame();
        show = true;
        h.Frame();
        Assert.Equal(0, game.Ui.FocusIndex);
        game.Input.Actions.StartRebind("jump");
        h.Frame(keys: new[] { Key.Enter });                             // taken by the rebinding, not by Play
        Assert.Empty(menu.Used);
        Assert.Equal(Key.Enter, (Key)game.Input.Actions.Bindings("jump")[0].Code);
    }

    [Fact]
    public void TheFocusIsDrawnAndWidgetsSitOnTheUiLayerInScreenSpace()
    {
        var (h, _, game) = Start();
        var lines = h.Frame();
        var focus = game.Ui.Theme.Focus;
        var focusColour = $"|{focus.R}|{focus.G}|{focus.B}|{focus.A}";
        Assert.Equal(4, lines.Count(line => line.StartsWith("XRECT|1000|1|") && line.EndsWith(focusColour)));
        Assert.All(lines.Where(line => line.StartsWith("XRECT") || line.StartsWith("XTEXT")), line => Assert.StartsWith("X", line));
        Assert.All(lines.Where(line => line.StartsWith("XRECT") || line.StartsWith("XTEXT")),
            line => Assert.StartsWith(line[..5] == "XRECT" ? "XRECT|1000|1|" : "XTEXT|1000|1|", line));
    }

    [Fact]
    public void RowsPutWidgetsSideBySideAndWrap()
    {
        var game = new ProbeGame();
        game.OnUpdate = (g, _) =>
        {
            g.Ui.Theme.Padding = 0;
            g.Ui.Theme.Spacing = 10;
            g.Ui.BeginPanel(new RectF(0, 0, 210, 400));
            g.Ui.BeginRow(2);
            g.Ui.Label("a");
            g.Ui.Label("b");
            g.Ui.Label("c");   // a third wraps to a second row
            g.Ui.EndRow();
            g.Ui.Label("d");
            g.Ui.BeginRow(2);
            g.Ui.Label("e");
            g.Ui.Label("f");
            g.Ui.EndRow();
            g.Ui.Label("g");
            g.Ui.EndPanel();
        };
        var lines = new ToolkitHarness(game).Frame();
        // XTEXT|layer|space|x|y|size|r|g|b|a|align|font|text: where each label's text starts.
        var at = lines.Where(line => line.StartsWith("XTEXT|")).Select(line => line.Split('|'))
            .ToDictionary(fields => fields[^1], fields => (X: float.Parse(fields[3]), Y: float.Parse(fields[4])));
        var top = at["a"].Y;
        Assert.Equal((0f, top), at["a"]);
        Assert.Equal((110f, top), at["b"]);
        Assert.Equal((0f, top + 50), at["c"]);
        Assert.Equal((0f, top + 100), at["d"]);
        Assert.Equal((110f, top + 150), at["f"]);
        Assert.Equal((0f, top + 200), at["g"]);
    }

    [Theory]
    [InlineData("none", 800, 600, 800, 600)]
    [InlineData("letterbox", 1920, 1080, 640, 360)]
    [InlineData("integer", 1920, 1080, 640, 360)]
    [InlineData("stretch", 333, 999, 640, 360)]
    [InlineData("bogus", 1000, 500, 1000, 500)]
    public void TheScreenIsTheLogicalFrameUnderEveryScaleMode(string mode, int windowWidth, int windowHeight, int width, int height)
    {
        var folder = Path.Combine(Path.GetTempPath(), "quorvane-ui-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(folder);
        try
        {
            File.WriteAllText(Path.Combine(folder, "project.json"),
                $$"""{"mainClass": "X.Y", "width": 640, "height": 360, "scaleMode": "{{mode}}"}""");
            var clicked = 0;
            var game = new ProbeGame();
            game.OnUpdate = (g, _) =>
            {
                g.Ui.Theme.Padding = 0;
                g.Ui.BeginPanel(g.Ui.Centered(100, 40));
                if (g.Ui.Button("OK")) clicked++;
                g.Ui.EndPanel();
            };
            var h = new ToolkitHarness(game, folder);
            var size = new Vector2(windowWidth, windowHeight);
            h.Frame(windowSize: size);
            Assert.Equal(new Vector2(width, height), game.Ui.ScreenSize);
            // The mouse arrives in the same logical pixels: the button sits in the middle of them.
            var middle = new Vector2(width / 2f, height / 2f);
            h.Frame(mouse: middle, windowSize: size);
            h.Frame(mouse: middle, buttons: new[] { MouseButton.Left }, windowSize: size);
            h.Frame(mouse: middle, windowSize: size);
            Assert.Equal(1, clicked);
        }
        finally
        {
            Directory.Delete(folder, recursive: true);
        }
    }
}
