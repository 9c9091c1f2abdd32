using Quorvane;

namespace ReloadGame;

/// <summary>
/// Draws assets/sprite.png over the left half of the frame (the background shows in the
/// right half) and plays assets/beep.wav every 15
/// frames, so a later screenshot and audio capture show which version of each file was
/// in use; says when the window's title changes. Its sprite is preloaded, and so is a
/// texture that does not exist.
/// </summary>
public class AssetGame : Game
{
    private string? _title;

    public override void Load()
    {
        Graphics.Preload("assets/sprite.png");
        Graphics.Preload("assets/missing.png");
    }

    public override void Update(float deltaTime)
    {
        if (FrameNumber % 15 == 0) Audio.Play("assets/beep.wav");
        if (Window.Title != _title)
        {
            _title = Window.Title;
            Log.Info($"window title: {_title}");
        }
    }

    public override void Draw(Graphics graphics)
    {
        graphics.Sprite("assets/sprite.png", new RectF(0, 0, 32, 64), Color.White);
    }
}

/// <summary>
/// Draws assets/big.png from frame 60 on and says how long the frame that first drew it
/// took (the time between that frame's Update and the next): what a first use costs.
/// The preloading one asks for the texture in Load.
/// </summary>
public class FirstUseGame : Game
{
    private readonly System.Diagnostics.Stopwatch _clock = System.Diagnostics.Stopwatch.StartNew();
    private double _lastUpdate;

    public override void Update(float deltaTime)
    {
        var now = _clock.Elapsed.TotalMilliseconds;
        if (FrameNumber == 61) Log.Info($"first use of big.png: frame took {now - _lastUpdate:0} ms");
        if (FrameNumber == 59) Log.Info($"frame before: {now - _lastUpdate:0} ms");
        _lastUpdate = now;
    }

    public override void Draw(Graphics graphics)
    {
        if (FrameNumber >= 60) graphics.Sprite("assets/big.png", new RectF(0, 0, 64, 64), Color.White);
    }
}

public sealed class PreloadingFirstUseGame : FirstUseGame
{
    public override void Load() => Graphics.Preload("assets/big.png");
}
