using System.Numerics;

namespace Quorvane;

/// <summary>A range of values from <paramref name="Min"/> to <paramref name="Max"/>; a random pick is uniform.</summary>
/// <param name="Min">The smallest value.</param>
/// <param name="Max">The largest value.</param>
public readonly record struct FloatRange(float Min, float Max)
{
    /// <summary>A range of one value.</summary>
    public FloatRange(float value) : this(value, value) { }

    /// <summary>A single value as a range.</summary>
    public static implicit operator FloatRange(float value) => new(value, value);

    internal float Pick(Random random) => Min == Max ? Min : Min + (Max - Min) * random.NextSingle();
}

/// <summary>Where particles live and are drawn.</summary>
public enum ParticleSpace
{
    /// <summary>World units under the camera.</summary>
    World,
    /// <summary>Window pixels (<see cref="Graphics.Screen"/>), unaffected by the camera.</summary>
    Screen,
}

/// <summary>How particles choose among <see cref="ParticleEmitter.Frames"/>.</summary>
public enum ParticleFrames
{
    /// <summary>Each particle plays the frames in order over its life.</summary>
    OverLife,
    /// <summary>Each particle keeps one frame, picked at random when it is born.</summary>
    Random,
}

/// <summary>
/// Sparks, smoke, dust: particles born at a steady <see cref="Rate"/> and in
/// <see cref="Burst"/>s, each with its own lifetime, speed and direction, pulled by
/// <see cref="Gravity"/>, slowed by <see cref="Drag"/>, and changing colour, alpha, size
/// and rotation over its life. They are squares of colour, or a texture (whole or one of
/// the <see cref="Frames"/> of a sheet) tinted by that colour. Random numbers come from the
/// generator given to the constructor, so with <see cref="Game.Random"/> a replay draws the
/// same particles. Call <see cref="Update"/> and <see cref="Draw"/> each frame; neither
/// allocates.
/// </summary>
public sealed class ParticleEmitter
{
    private const int MaxCapacity = 1_000_000;
    private readonly Random _random;
    private Particle[] _particles;
    private float _owed;

    /// <summary>An emitter holding up to <paramref name="capacity"/> live particles, drawing its
    /// random numbers from <paramref name="random"/> (pass <see cref="Game.Random"/>).</summary>
    public ParticleEmitter(Random random, int capacity = 1024)
    {
        _random = random ?? throw new ArgumentNullException(nameof(random));
        if (capacity < 1 || capacity > MaxCapacity) throw new ArgumentOutOfRangeException(nameof(capacity), capacity, $"From 1 to {MaxCapacity}.");
        _particles = new Particle[capacity];
    }

    /// <summary>Where particles are born (world units, or pixels in screen space).</summary>
    public Vector2 Position { get; set; }
    /// <summary>Particles are born anywhere in a rectangle of this size centred on <see cref="Position"/>; zero for a point.</summary>
    public Vector2 SpawnSize { get; set; }
    /// <summary>Particles born per second while <see cref="Emitting"/>.</summary>
    public float Rate { get; set; }
    /// <summary>Whether <see cref="Rate"/> gives birth to particles (bursts always do).</summary>
    public bool Emitting { get; set; } = true;
    /// <summary>Seconds a particle lives.</summary>
    public FloatRange Lifetime { get; set; } = new(1f);
    /// <summary>Starting speed, units per second.</summary>
    public FloatRange Speed { get; set; } = new(50f);
    /// <summary>Starting direction in radians: 0 is right, π/2 down (Y grows downwards).</summary>
    public FloatRange Angle { get; set; } = new(0f, 2f * MathF.PI);
    /// <summary>Acceleration, units per second squared (positive Y falls).</summary>
    public Vector2 Gravity { get; set; }
    /// <summary>How fast particles slow down: the velocity shrinks by e^(-Drag) each second.</summary>
    public float Drag { get; set; }
    /// <summary>Colour (alpha included) at birth.</summary>
    public Color StartColor { get; set; } = Color.White;
    /// <summary>Colour at the end of life; in between the colour is mixed by age.</summary>
    public Color EndColor { get; set; } = Color.White.WithAlpha(0);
    /// <summary>Side length at birth.</summary>
    public FloatRange StartSize { get; set; } = new(8f);
    /// <summary>Side length at the end of life, as a share of the particle's start size.</summary>
    public float EndSizeScale { get; set; } = 1f;
    /// <summary>Rotation at birth, radians (textured particles only).</summary>
    public FloatRange StartRotation { get; set; } = new(0f);
    /// <summary>Turning speed, radians per second (textured particles only).</summary>
    public FloatRange Spin { get; set; } = new(0f);
    /// <summary>An image path relative to the project folder, or null for squares of colour.</summary>
    public string? Texture { get; set; }
    /// <summary>Source rectangles within <see cref="Texture"/> (a sprite sheet's frames); null or empty for the whole image.</summary>
    public RectF[]? Frames { get; set; }
    /// <summary>How particles use <see cref="Frames"/>.</summary>
    public ParticleFrames FrameMode { get; set; } = ParticleFrames.OverLife;
    /// <summary>World or screen space.</summary>
    public ParticleSpace Space { get; set; } = ParticleSpace.World;
    /// <summary>Draw layer (see <see cref="SpriteOptions.Layer"/>).</summary>
    public int Layer { get; set; }
    /// <summary>Bilinear sampling of the texture.</summary>
    public bool Smooth { get; set; }

    /// <summary>Particles alive now.</summary>
    public int Count { get; private set; }
    /// <summary>The most particles alive at once; births beyond it are skipped.</summary>
    public int Capacity => _particles.Length;

    /// <summary>Gives birth to <paramref name="count"/> particles at once (as many as there is room for).</summary>
    public void Burst(int count)
    {
        for (var i = 0; i < count && Count < _particles.Length; i++) Spawn();
    }

    /// <summary>Removes every particle.</summary>
    public void Clear()
    {
        Count = 0;
        _owed = 0f;
    }

    /// <summary>Ages and moves the particles by <paramref name="deltaTime"/> seconds and gives birth at <see cref="Rate"/>.</summary>
    public void Update(float deltaTime)
    {
        if (!(deltaTime > 0f) || !float.IsFinite(deltaTime)) return;
        var particles = _particles;
        var count = Count;
        var gravity = Gravity * deltaTime;
        var keep = Drag > 0f ? MathF.Exp(-Drag * deltaTime) : 1f;
        for (var i = 0; i < count; i++)
        {
            ref var p = ref particles[i];
            p.Age += deltaTime;
            if (p.Age >= p.Life)
            {
                // The last one takes the dead one's place; it has not been moved yet.
                p = particles[--count];
                i--;
                continue;
            }
            p.Velocity = (p.Velocity + gravity) * keep;
            p.Position += p.Velocity * deltaTime;
            p.Rotation += p.Spin * deltaTime;
        }
        Count = count;
        if (!Emitting || !(Rate > 0f) || !float.IsFinite(Rate))
        {
            _owed = 0f;
            return;
        }
        _owed += Rate * deltaTime;
        var births = (int)MathF.Min(_owed, _particles.Length);
        _owed -= births;
        // Births that find no room are not owed later: a full emitter does not burst when it empties.
        if (Count + births > _particles.Length) _owed = 0f;
        Burst(births);
    }

    /// <summary>Draws the particles, oldest first, in their <see cref="Space"/> and <see cref="Layer"/>.</summary>
    public void Draw(Graphics graphics)
    {
        ArgumentNullException.ThrowIfNull(graphics);
        var texture = Texture;
        var frames = Frames;
        var frameCount = frames?.Length ?? 0;
        var screen = Space == ParticleSpace.Screen;
        for (var i = 0; i < Count; i++)
        {
            ref var p = ref _particles[i];
            var t = p.Age / p.Life;
            var size = p.Size * (1f + (EndSizeScale - 1f) * t);
            if (!(size > 0f)) continue;
            var color = StartColor.Lerp(EndColor, t);
            if (color.A == 0) continue;
            var rect = new RectF(p.Position.X - size / 2f, p.Position.Y - size / 2f, size, size);
            if (texture is null)
            {
                if (screen) graphics.Screen.FillRect(rect, color, Layer);
                else graphics.LayeredRect(rect, color, Layer);
                continue;
            }
            var options = new SpriteOptions { Tint = color, Rotation = p.Rotation, Layer = Layer, Smooth = Smooth };
            if (frameCount > 0)
            {
                var frame = FrameMode == ParticleFrames.Random ? p.Frame : Math.Min((int)(t * frameCount), frameCount - 1);
                options.Source = frames![Math.Clamp(frame, 0, frameCount - 1)];
            }
            if (screen) graphics.Screen.Sprite(texture, rect, options);
            else graphics.Sprite(texture, rect, options);
        }
    }

    private void Spawn()
    {
        // One fixed order of draws per particle, so a seed gives the same particles.
        var random = _random;
        var offset = SpawnSize == Vector2.Zero
            ? Vector2.Zero
            : new Vector2((random.NextSingle() - 0.5f) * SpawnSize.X, (random.NextSingle() - 0.5f) * SpawnSize.Y);
        var angle = Angle.Pick(random);
        var speed = Speed.Pick(random);
        var life = Lifetime.Pick(random);
        if (!(life > 0f)) return;
        ref var p = ref _particles[Count++];
        p.Position = Position + offset;
        p.Velocity = new Vector2(MathF.Cos(angle), MathF.Sin(angle)) * speed;
        p.Life = life;
        p.Age = 0f;
        p.Size = StartSize.Pick(random);
        p.Rotation = StartRotation.Pick(random);
        p.Spin = Spin.Pick(random);
        var frames = Frames?.Length ?? 0;
        p.Frame = FrameMode == ParticleFrames.Random && frames > 1 ? random.Next(frames) : 0;
    }

    private struct Particle
    {
        public Vector2 Position;
        public Vector2 Velocity;
        public float Age;
        public float Life;
        public float Size;
        public float Rotation;
        public float Spin;
        public int Frame;
    }
}
