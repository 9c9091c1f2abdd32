using Quorvane;

namespace BasicGame;

/// <summary>
/// A tiny platformer: run and jump with the arrow keys or WASD (Space jumps too),
/// collect every coin, then touch the flag. Left click drops a crate you can stand
/// on, right click removes one. F1 or C shows colliders, Z zooms, P or Escape pauses
/// (the pause menu resumes, restarts the level or quits).
/// </summary>
public sealed class MainGame : Game
{
    private enum Mode { Title, Playing, Paused }

    private Mode _mode = Mode.Title;

    public MainGame()
    {
        AddScene("Level1", () => new LevelScene("Level1", Levels.First, next: "Level2"));
        AddScene("Level2", () => new LevelScene("Level2", Levels.Second, next: "Level1"));
    }

    /// <summary>Shared by the levels: whether collider outlines are shown.</summary>
    public bool ShowColliders { get; set; }

    /// <summary>Seconds of play: stands still on the title screen and while paused.</summary>
    public float PlayTime { get; private set; }

    public override void Load()
    {
        Log.Info("BasicGame: arrows/WASD or a gamepad to move, Space or A to jump, click to drop a crate, F1 for colliders, Z to zoom, P or Start to pause.");
        // Streamed from disk and looped; it fades in so the first frame does not start with a jolt.
        Audio.PlayMusic("assets/sounds/music.ogg", loop: true, volume: 0.5f, fadeInSeconds: 1f);
        foreach (var sound in new[] { "jump.wav", "coin.wav", "crate.wav", "win.ogg" }) Audio.Preload("assets/sounds/" + sound);
    }

    public override void Update(float deltaTime)
    {
        switch (_mode)
        {
            case Mode.Title:
                if (Input.WasPressed(Key.Enter) || Input.WasPressed(Key.Space) ||
                    Pads.Pressed(Input, GamepadButton.A) || Pads.Pressed(Input, GamepadButton.Start))
                {
                    _mode = Mode.Playing;
                    Log.Info("Game started.");
                }
                return;
            case Mode.Paused:
                UpdatePauseMenu();
                return;
        }
        // A game that keeps running behind another window loses lives nobody saw.
        if (Input.WasPressed(Key.P) || Input.WasPressed(Key.Escape) || Pads.Pressed(Input, GamepadButton.Start) || !Window.Focused)
        {
            _mode = Mode.Paused;
            Paused = true;
            Audio.PauseMusic(0.3f);
            Log.Info(Window.Focused ? "Paused." : "Paused: the window lost the focus.");
            return;
        }
        if (Input.WasPressed(Key.F1) || Input.WasPressed(Key.C))
        {
            ShowColliders = !ShowColliders;
            Log.Info(ShowColliders ? "Colliders shown." : "Colliders hidden.");
        }
        if (Input.WasPressed(Key.Z))
        {
            Camera.Zoom = Camera.Zoom > 1f ? 1f : 1.5f;
            Log.Info($"Zoom {Camera.Zoom:0.0}x.");
        }
        PlayTime += deltaTime;
        base.Update(deltaTime);
    }

    public override void FixedUpdate(float fixedDeltaTime)
    {
        if (_mode == Mode.Playing) base.FixedUpdate(fixedDeltaTime);
    }

    public override void Draw(Graphics graphics)
    {
        base.Draw(graphics);
        if (_mode == Mode.Title) DrawTitle(graphics.Screen);
        else if (_mode == Mode.Paused) DrawPauseMenu(graphics.Screen);
    }

    private void Resume()
    {
        _mode = Mode.Playing;
        Paused = false;
        Audio.ResumeMusic(0.3f);
    }

    // The menu is the engine's UI: the mouse, the arrow keys with Enter, or a pad's d-pad with A.
    private void UpdatePauseMenu()
    {
        // Resuming needs the focus back: a key pressed elsewhere never reaches us anyway.
        var resume = Window.Focused && (Input.WasPressed(Key.P) || Input.WasPressed(Key.Escape) ||
                                        Pads.Pressed(Input, GamepadButton.Start) || Pads.Pressed(Input, GamepadButton.B));
        Ui.BeginPanel(360, 230, "Paused");
        if (Ui.Button("Resume")) resume = true;
        if (Ui.Button("Restart level"))
        {
            Resume();
            LoadScene(CurrentSceneName!);
            resume = false;
        }
        if (Ui.Button("Quit")) Quit();
        Ui.EndPanel();
        if (resume) Resume();
    }

    private void DrawTitle(ScreenGraphics screen)
    {
        var (width, height) = (Camera.ViewWidth, Camera.ViewHeight);
        screen.FillRect(width / 2 - 330, height / 2 - 170, 660, 250, new Color(16, 20, 36, 200));
        screen.DrawText("BasicGame", width / 2, height / 2 - 150, 96, Color.FromHex("#ffd740"), TextAlign.Center);
        screen.DrawText("Collect every coin, then touch the flag.\nArrows or WASD run, Space jumps, P pauses.",
            width / 2, height / 2 - 30, 24, Color.White, TextAlign.Center);
        // Blinks by frame, not by clock, so the title screen is the same picture every run.
        if (FrameNumber / 30 % 2 == 0)
        {
            screen.DrawText("Press Enter to start", width / 2, height / 2 + 40, 22, Color.FromHex("#69f0ae"), TextAlign.Center);
        }
    }

    private void DrawPauseMenu(ScreenGraphics screen)
    {
        // The panel and its buttons are drawn by the UI (above this); the rest of the frame dims.
        var size = Ui.ScreenSize;
        screen.FillRect(0, 0, size.X, size.Y, new Color(0, 0, 0, 140));
        screen.DrawText("Arrows and Enter, the mouse, or a pad's d-pad and A; P, Escape or Start resumes", size.X / 2,
            size.Y / 2 + 130, 18, Color.White.WithAlpha(150), TextAlign.Center);
    }
}
