using System.Numerics;

namespace Quorvane;

/// <summary>
/// Plays the tags of a <see cref="SpriteSheet"/>: forward, reverse or ping-pong, looping or
/// a set number of times, at each frame's own duration. Advance it with
/// <see cref="Update"/> from the game's clock (so pausing and replays hold) and draw the
/// current frame with <see cref="Draw(Graphics, Vector2, float, SpriteOptions?, string?)"/>.
/// Neither allocates.
/// </summary>
public sealed class Animator
{
    // Time past a huge step is dropped rather than stepped through frame by frame.
    private const int MaxStepsPerUpdate = 10_000;
    private float _elapsed;
    private int _direction = 1;
    private int _passes;

    /// <summary>An animator on the sheet, playing all its frames in a loop until a tag is chosen.</summary>
    public Animator(SpriteSheet sheet)
    {
        Sheet = sheet ?? throw new ArgumentNullException(nameof(sheet));
    }

    /// <summary>The sheet it plays.</summary>
    public SpriteSheet Sheet { get; }
    /// <summary>The tag playing; null plays every frame in a loop.</summary>
    public AnimationTag? Tag { get; private set; }
    /// <summary>The index of the frame shown now.</summary>
    public int Frame { get; private set; }
    /// <summary>True once a tag with a repeat count has played that many times; it rests on its last frame.</summary>
    public bool Finished { get; private set; }
    /// <summary>Playback speed: 1 as authored, 2 twice as fast, 0 holds.</summary>
    public float Speed { get; set; } = 1f;

    /// <summary>
    /// Plays a tag from its start, unless it is the one already playing (and not finished):
    /// calling this every frame keeps the animation going.
    /// </summary>
    /// <exception cref="ArgumentException">The sheet has no such tag (the message lists them).</exception>
    public void Play(string tag)
    {
        ArgumentNullException.ThrowIfNull(tag);
        if (Tag is not null && Tag.Name == tag && !Finished) return;
        Tag = Sheet.FindTag(tag) ?? throw new ArgumentException(
            $"The sheet has no tag \"{tag}\"; its tags: {string.Join(", ", Sheet.Tags.Select(t => $"\"{t.Name}\""))}.", nameof(tag));
        Restart();
    }

    /// <summary>Starts the current tag (or all frames) again from its first frame.</summary>
    public void Restart()
    {
        var direction = Tag?.Direction ?? AnimationDirection.Forward;
        _direction = direction is AnimationDirection.Forward or AnimationDirection.PingPong ? 1 : -1;
        Frame = _direction > 0 ? First : Last;
        _elapsed = 0f;
        _passes = 0;
        Finished = false;
    }

    private int First => Tag?.From ?? 0;
    private int Last => Tag?.To ?? Sheet.Frames.Count - 1;

    /// <summary>Advances by <paramref name="deltaTime"/> seconds times <see cref="Speed"/>.</summary>
    public void Update(float deltaTime)
    {
        if (Finished || !(deltaTime * Speed > 0f)) return;
        _elapsed += deltaTime * Speed;
        for (var steps = 0; !Finished; steps++)
        {
            // Aseprite's shortest frame is a millisecond; a zero-length one must not stall the loop.
            var duration = MathF.Max(Sheet.Frames[Frame].Duration, 0.001f);
            if (_elapsed < duration) return;
            if (steps == MaxStepsPerUpdate)
            {
                _elapsed = 0f;
                return;
            }
            _elapsed -= duration;
            Advance();
        }
    }

    private void Advance()
    {
        var next = Frame + _direction;
        if (next >= First && next <= Last)
        {
            Frame = next;
            return;
        }
        // A pass ended; ping-pong counts each way as one pass, as Aseprite's repeat does.
        _passes++;
        var repeat = Tag?.Repeat ?? 0;
        if (repeat > 0 && _passes >= repeat)
        {
            Finished = true;
            _elapsed = 0f;
            return;
        }
        if (Tag?.Direction is AnimationDirection.PingPong or AnimationDirection.PingPongReverse)
        {
            _direction = -_direction;
            next = Frame + _direction;
            if (next >= First && next <= Last) Frame = next;
        }
        else Frame = _direction > 0 ? First : Last;
    }

    /// <summary>Draws the current frame stretched over <paramref name="rect"/> (the whole frame's rectangle).</summary>
    public void Draw(Graphics graphics, RectF rect, SpriteOptions? options = null) =>
        Sheet.DrawFrame(graphics, Frame, rect, options ?? new SpriteOptions());

    /// <summary>
    /// Draws the current frame at <paramref name="scale"/> with its pivot on
    /// <paramref name="position"/>. The pivot is that of the slice named
    /// <paramref name="pivotSlice"/> (or of the first slice that has one) at this frame, else the
    /// frame's top-left corner; <see cref="SpriteOptions.FlipX"/> mirrors it with the image.
    /// </summary>
    public void Draw(Graphics graphics, Vector2 position, float scale = 1f, SpriteOptions? options = null, string? pivotSlice = null)
    {
        var o = options ?? new SpriteOptions();
        var pivot = Pivot(pivotSlice);
        if (o.FlipX) pivot.X = Sheet.Width - pivot.X;
        if (o.FlipY) pivot.Y = Sheet.Height - pivot.Y;
        var rect = new RectF(position.X - pivot.X * scale, position.Y - pivot.Y * scale, Sheet.Width * scale, Sheet.Height * scale);
        Sheet.DrawFrame(graphics, Frame, rect, o);
    }

    /// <summary>The pivot at the current frame, in frame pixels (see <see cref="Draw(Graphics, Vector2, float, SpriteOptions?, string?)"/>).</summary>
    public Vector2 Pivot(string? sliceName = null)
    {
        var slices = Sheet.Slices;
        for (var i = 0; i < slices.Count; i++)
        {
            if (sliceName is not null && slices[i].Name != sliceName) continue;
            if (slices[i].KeyAt(Frame) is { Pivot: { } pivot } key) return new Vector2(key.Bounds.X, key.Bounds.Y) + pivot;
            if (sliceName is not null) break;
        }
        return Vector2.Zero;
    }
}
