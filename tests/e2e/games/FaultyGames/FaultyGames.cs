using Quorvane;

namespace FaultyGames;

/// <summary>Draws its frame number as a white square's position, so a picture shows which frame's lines were drawn.</summary>
public abstract class FrameGame : Game
{
    /// <summary>The frame in which the game misbehaves.</summary>
    protected const int BadFrame = 3;

    public override void Draw(Graphics graphics)
    {
        graphics.FillRect(new RectF(FrameNumber % 60 * 10, 0, 10, 10), Color.White);
    }
}

public sealed class ExitGame : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (FrameNumber == BadFrame) Environment.Exit(3);
    }
}

public sealed class OverflowGame : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (FrameNumber == BadFrame) Recurse(1);
    }

    private static int Recurse(int depth) => depth == 0 ? 0 : Recurse(depth + 1) + 1;
}

public sealed class ThrowInLoad : FrameGame
{
    public override void Load() => throw new InvalidOperationException("thrown in Load");
}

public sealed class ThrowInUpdate : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (FrameNumber == BadFrame) Explode();
    }

    private static void Explode() => throw new InvalidOperationException("thrown in Update");
}

public sealed class ThrowInFixedUpdate : FrameGame
{
    public override void FixedUpdate(float fixedDeltaTime)
    {
        if (FrameNumber >= BadFrame) throw new InvalidOperationException("thrown in FixedUpdate");
    }
}

public sealed class ThrowInDraw : FrameGame
{
    public override void Draw(Graphics graphics)
    {
        base.Draw(graphics);
        if (FrameNumber == BadFrame) throw new InvalidOperationException("thrown in Draw");
    }
}

public sealed class QuitGame : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (FrameNumber == BadFrame) Quit();
    }
}

/// <summary>One Update takes 2 s; the frames after it must still draw their own lines.</summary>
public sealed class SlowGame : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (FrameNumber == BadFrame) Thread.Sleep(2000);
    }
}

/// <summary>Logs each tap it sees, for the input tests.</summary>
public sealed class TapGame : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (Input.WasPressed(MouseButton.Left)) Log.Info($"click in frame {FrameNumber}");
        if (Input.WasPressed(Key.Space)) Log.Info($"space in frame {FrameNumber}");
    }
}

/// <summary>Starts a process that inherits the host's pipes, then exits: the pipe stays open behind it.</summary>
public sealed class OrphanGame : FrameGame
{
    public override void Update(float deltaTime)
    {
        if (FrameNumber != BadFrame) return;
        System.Diagnostics.Process.Start(new System.Diagnostics.ProcessStartInfo("sleep", "60") { UseShellExecute = false });
        Environment.Exit(3);
    }
}

/// <summary>An endless loop in a scene's Update.</summary>
public sealed class HangGame : FrameGame
{
    public HangGame() => AddScene("Arena", () => new HangScene());

    private sealed class HangScene : Scene
    {
        public override void Update(float deltaTime)
        {
            var spins = 0L;
            while (Game.FrameNumber >= BadFrame) spins++;
        }
    }
}

/// <summary>
/// Says what size it sees (the camera's view in Load, the window in the first frame)
/// and draws a white square near the bottom-right corner of a 1920x1080 world.
/// </summary>
public sealed class SizeGame : Game
{
    public override void Load() => Log.Info($"view {Camera.ViewWidth}x{Camera.ViewHeight}");

    public override void Update(float deltaTime)
    {
        if (FrameNumber == 1) Log.Info($"window {Window.Size.X}x{Window.Size.Y}");
    }

    public override void Draw(Graphics graphics) => graphics.FillRect(new RectF(1800, 1000, 40, 40), Color.White);
}
