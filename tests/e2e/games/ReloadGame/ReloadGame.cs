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
