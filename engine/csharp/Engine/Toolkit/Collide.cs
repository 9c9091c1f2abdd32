using System.Numerics;

namespace Quorvane;

/// <summary>A circle in world units.</summary>
/// <param name="Center">The centre.</param>
/// <param name="Radius">The radius (0 or more).</param>
public readonly record struct Circle(Vector2 Center, float Radius)
{
    /// <summary>A circle from its centre's coordinates.</summary>
    public Circle(float x, float y, float radius) : this(new Vector2(x, y), radius) { }

    /// <summary>The smallest rectangle around the circle.</summary>
    public RectF Bounds => new(Center.X - Radius, Center.Y - Radius, 2f * Radius, 2f * Radius);
}

/// <summary>A ray: from <paramref name="Origin"/> along <paramref name="Direction"/> (any length but 0)
/// for at most <paramref name="Length"/> world units.</summary>
/// <param name="Origin">Where the ray starts.</param>
/// <param name="Direction">Which way it goes; only its direction counts.</param>
/// <param name="Length">How far it reaches; infinity for no end.</param>
public readonly record struct Ray(Vector2 Origin, Vector2 Direction, float Length = float.PositiveInfinity)
{
    /// <summary>The ray from one point to another (it ends there).</summary>
    public static Ray Between(Vector2 from, Vector2 to) => new(from, to - from, Vector2.Distance(from, to));
}

/// <summary>Where a ray met a shape.</summary>
/// <param name="Distance">World units from the ray's origin (0 when it starts inside).</param>
/// <param name="Point">The point it met.</param>
/// <param name="Normal">The surface's outward normal there (zero when the ray starts inside).</param>
public readonly record struct RayHit(float Distance, Vector2 Point, Vector2 Normal);

/// <summary>Where a moving shape first touches another.</summary>
/// <param name="Time">Share of the movement done at the touch, 0 to 1 (0 when they overlap at the start).</param>
/// <param name="Position">The moving shape's position then (rectangle corner or circle centre).</param>
/// <param name="Normal">The other shape's outward normal at the touch: the way to push back
/// (at the start of an overlap, the shortest way out; zero when the centres coincide).</param>
public readonly record struct SweepHit(float Time, Vector2 Position, Vector2 Normal);

/// <summary>The sides of a box that met something while it moved.</summary>
[Flags]
public enum CollisionSides
{
    /// <summary>It moved freely.</summary>
    None = 0,
    /// <summary>It was stopped moving left.</summary>
    Left = 1,
    /// <summary>It was stopped moving right.</summary>
    Right = 2,
    /// <summary>It was stopped moving up (a ceiling).</summary>
    Top = 4,
    /// <summary>It was stopped moving down (the ground).</summary>
    Bottom = 8,
}

/// <summary>What <see cref="Collide.MoveAndSlide(RectF, Vector2, ReadOnlySpan{RectF})"/> did.</summary>
/// <param name="Box">The box where it ended.</param>
/// <param name="Moved">How far it moved.</param>
/// <param name="Sides">The sides that were stopped.</param>
public readonly record struct MoveResult(RectF Box, Vector2 Moved, CollisionSides Sides)
{
    /// <summary>It landed on something (its bottom was stopped).</summary>
    public bool OnGround => (Sides & CollisionSides.Bottom) != 0;
    /// <summary>It met a wall on the left or the right.</summary>
    public bool HitWall => (Sides & (CollisionSides.Left | CollisionSides.Right)) != 0;
    /// <summary>It met a ceiling.</summary>
    public bool HitCeiling => (Sides & CollisionSides.Top) != 0;
}

/// <summary>
/// A grid of square or rectangular tiles from the world origin, some of them solid: what
/// <see cref="Collide.MoveAndSlide(RectF, Vector2, ITileGrid)"/> and
/// <see cref="Collide.Raycast(Ray, ITileGrid, out RayHit)"/> collide with. Tile (tx, ty)
/// covers [tx * TileWidth, (tx + 1) * TileWidth) across and the same down.
/// </summary>
public interface ITileGrid
{
    /// <summary>Width of a tile in world units (more than 0).</summary>
    int TileWidth { get; }
    /// <summary>Height of a tile in world units (more than 0).</summary>
    int TileHeight { get; }
    /// <summary>True when the tile blocks movement; any coordinate may be asked, also outside the map.</summary>
    bool IsSolid(int tx, int ty);
}

/// <summary>
/// Geometric queries for 2D games: overlap tests, the shortest way out of an overlap,
/// rays, swept shapes and move-and-slide against boxes and tile grids. Rectangles that
/// only share an edge do not overlap, and a ray or sweep that grazes an edge does not hit
/// (so a box slides along a floor it rests on). Nothing here allocates.
/// </summary>
public static class Collide
{
    // A move crosses at most this many tiles per axis; a larger one stops at that distance.
    private const int MaxTilesPerMove = 4096;

    /// <summary>True when the rectangles overlap by more than an edge.</summary>
    public static bool Overlap(RectF a, RectF b) => a.Intersects(b);

    /// <summary>True when the circles overlap by more than a point.</summary>
    public static bool Overlap(Circle a, Circle b)
    {
        var reach = a.Radius + b.Radius;
        return Vector2.DistanceSquared(a.Center, b.Center) < reach * reach;
    }

    /// <summary>True when the rectangle and the circle overlap by more than a point.</summary>
    public static bool Overlap(RectF box, Circle circle)
    {
        var closest = Vector2.Clamp(circle.Center, new Vector2(box.X, box.Y), new Vector2(box.Right, box.Bottom));
        return Vector2.DistanceSquared(closest, circle.Center) < circle.Radius * circle.Radius;
    }

    /// <summary>True when the circle and the rectangle overlap by more than a point.</summary>
    public static bool Overlap(Circle circle, RectF box) => Overlap(box, circle);

    /// <summary>True when the point lies inside the circle (not on its edge).</summary>
    public static bool Overlap(Circle circle, Vector2 point) =>
        Vector2.DistanceSquared(circle.Center, point) < circle.Radius * circle.Radius;

    /// <summary>True when the point lies inside the rectangle (left and top edges included).</summary>
    public static bool Overlap(RectF box, Vector2 point) => box.Contains(point);

    /// <summary>
    /// The shortest move of <paramref name="a"/> that ends its overlap with <paramref name="b"/>
    /// (along one axis); false, and zero, when they do not overlap.
    /// </summary>
    public static bool Separate(RectF a, RectF b, out Vector2 push)
    {
        push = Vector2.Zero;
        if (!a.Intersects(b)) return false;
        var left = b.X - a.Right;     // negative: move left by this
        var right = b.Right - a.X;
        var up = b.Y - a.Bottom;
        var down = b.Bottom - a.Y;
        var x = -left < right ? left : right;
        var y = -up < down ? up : down;
        push = MathF.Abs(x) < MathF.Abs(y) ? new Vector2(x, 0f) : new Vector2(0f, y);
        return true;
    }

    /// <summary>The shortest move of circle <paramref name="a"/> out of circle <paramref name="b"/>
    /// (straight up when the centres coincide); false, and zero, when they do not overlap.</summary>
    public static bool Separate(Circle a, Circle b, out Vector2 push)
    {
        push = Vector2.Zero;
        if (!Overlap(a, b)) return false;
        var between = a.Center - b.Center;
        var distance = between.Length();
        var direction = distance > 0f ? between / distance : new Vector2(0f, -1f);
        push = direction * (a.Radius + b.Radius - distance);
        return true;
    }

    /// <summary>The shortest move of the circle out of the rectangle; false, and zero, when they do not overlap.</summary>
    public static bool Separate(Circle circle, RectF box, out Vector2 push)
    {
        push = Vector2.Zero;
        if (!Overlap(box, circle)) return false;
        var c = circle.Center;
        var closest = Vector2.Clamp(c, new Vector2(box.X, box.Y), new Vector2(box.Right, box.Bottom));
        if (closest == c)
        {
            // The centre is inside (or on an edge): leave by the nearest side, the whole radius beyond it.
            var toLeft = c.X - box.X + circle.Radius;
            var toRight = box.Right - c.X + circle.Radius;
            var toTop = c.Y - box.Y + circle.Radius;
            var toBottom = box.Bottom - c.Y + circle.Radius;
            var least = MathF.Min(MathF.Min(toLeft, toRight), MathF.Min(toTop, toBottom));
            push = least == toLeft ? new Vector2(-toLeft, 0f) : least == toRight ? new Vector2(toRight, 0f)
                : least == toTop ? new Vector2(0f, -toTop) : new Vector2(0f, toBottom);
            return true;
        }
        var away = c - closest;
        var distance = away.Length();
        push = away / distance * (circle.Radius - distance);
        return true;
    }

    /// <summary>The first point where the ray meets the rectangle; false when it misses.</summary>
    public static bool Raycast(Ray ray, RectF box, out RayHit hit)
    {
        hit = default;
        if (!TryDirection(ray, out var direction)) return false;
        if (!Slab(ray.Origin, direction, box, out var near, out var normal, out var inside)) return false;
        if (inside)
        {
            hit = new RayHit(0f, ray.Origin, Vector2.Zero);
            return true;
        }
        if (near > ray.Length) return false;
        hit = new RayHit(near, ray.Origin + direction * near, normal);
        return true;
    }

    /// <summary>The first point where the ray meets the circle; false when it misses.</summary>
    public static bool Raycast(Ray ray, Circle circle, out RayHit hit)
    {
        hit = default;
        if (!TryDirection(ray, out var direction)) return false;
        if (!CircleRay(ray.Origin, direction, circle, out var distance, out var inside)) return false;
        if (inside)
        {
            hit = new RayHit(0f, ray.Origin, Vector2.Zero);
            return true;
        }
        if (distance > ray.Length) return false;
        var point = ray.Origin + direction * distance;
        var normal = circle.Radius > 0f ? (point - circle.Center) / circle.Radius : -direction;
        hit = new RayHit(distance, point, normal);
        return true;
    }

    /// <summary>
    /// The first solid tile the ray enters (walking the grid cell by cell); false when it
    /// reaches its length, or 4096 tiles, without one. A ray that starts in a solid tile hits
    /// at distance 0.
    /// </summary>
    public static bool Raycast(Ray ray, ITileGrid grid, out RayHit hit)
    {
        ArgumentNullException.ThrowIfNull(grid);
        hit = default;
        if (!TryDirection(ray, out var direction) || !ValidGrid(grid)) return false;
        float tw = grid.TileWidth, th = grid.TileHeight;
        var tx = Cell(ray.Origin.X, tw);
        var ty = Cell(ray.Origin.Y, th);
        if (grid.IsSolid(tx, ty))
        {
            hit = new RayHit(0f, ray.Origin, Vector2.Zero);
            return true;
        }
        var stepX = direction.X > 0f ? 1 : direction.X < 0f ? -1 : 0;
        var stepY = direction.Y > 0f ? 1 : direction.Y < 0f ? -1 : 0;
        var nextX = stepX == 0 ? float.PositiveInfinity : ((stepX > 0 ? tx + 1 : tx) * tw - ray.Origin.X) / direction.X;
        var nextY = stepY == 0 ? float.PositiveInfinity : ((stepY > 0 ? ty + 1 : ty) * th - ray.Origin.Y) / direction.Y;
        var deltaX = stepX == 0 ? float.PositiveInfinity : tw / MathF.Abs(direction.X);
        var deltaY = stepY == 0 ? float.PositiveInfinity : th / MathF.Abs(direction.Y);
        for (var steps = 0; steps < 2 * MaxTilesPerMove; steps++)
        {
            float distance;
            Vector2 normal;
            if (nextX < nextY)
            {
                distance = nextX;
                tx += stepX;
                nextX += deltaX;
                normal = new Vector2(-stepX, 0f);
            }
            else
            {
                distance = nextY;
                ty += stepY;
                nextY += deltaY;
                normal = new Vector2(0f, -stepY);
            }
            if (!(distance <= ray.Length)) return false;
            if (grid.IsSolid(tx, ty))
            {
                hit = new RayHit(distance, ray.Origin + direction * distance, normal);
                return true;
            }
        }
        return false;
    }

    /// <summary>Where <paramref name="moving"/>, moved by <paramref name="delta"/>, first touches
    /// <paramref name="target"/>; false when it never does within the move.</summary>
    public static bool Sweep(RectF moving, Vector2 delta, RectF target, out SweepHit hit)
    {
        hit = default;
        // The moving box's corner against the target grown by the box's size.
        var grown = new RectF(target.X - moving.Width, target.Y - moving.Height, target.Width + moving.Width,
            target.Height + moving.Height);
        var corner = new Vector2(moving.X, moving.Y);
        if (Separate(moving, target, out var push))
        {
            hit = new SweepHit(0f, corner, Direction(push));
            return true;
        }
        if (!Moves(delta)) return false;
        if (!Slab(corner, delta, grown, out var time, out var normal, out _) || time > 1f) return false;
        hit = new SweepHit(time, corner + delta * time, normal);
        return true;
    }

    /// <summary>Where the moving circle first touches the other circle; false when it never does within the move.</summary>
    public static bool Sweep(Circle moving, Vector2 delta, Circle target, out SweepHit hit)
    {
        hit = default;
        if (Separate(moving, target, out var push))
        {
            hit = new SweepHit(0f, moving.Center, Direction(push));
            return true;
        }
        if (!Moves(delta)) return false;
        var grown = new Circle(target.Center, target.Radius + moving.Radius);
        if (!CircleRay(moving.Center, delta, grown, out var time, out _) || time > 1f) return false;
        var position = moving.Center + delta * time;
        var away = position - target.Center;
        hit = new SweepHit(time, position, Direction(away));
        return true;
    }

    /// <summary>Where the moving circle first touches the rectangle (its rounded corners
    /// included); false when it never does within the move.</summary>
    public static bool Sweep(Circle moving, Vector2 delta, RectF target, out SweepHit hit)
    {
        hit = default;
        if (Separate(moving, target, out var push))
        {
            hit = new SweepHit(0f, moving.Center, Direction(push));
            return true;
        }
        if (!Moves(delta)) return false;
        var r = moving.Radius;
        var best = float.PositiveInfinity;
        var bestNormal = Vector2.Zero;
        // The rectangle grown by the radius is two crossed boxes and four corner circles.
        Span<RectF> boxes = stackalloc RectF[]
        {
            new(target.X - r, target.Y, target.Width + 2f * r, target.Height),
            new(target.X, target.Y - r, target.Width, target.Height + 2f * r),
        };
        foreach (var box in boxes)
        {
            if (Slab(moving.Center, delta, box, out var time, out var normal, out var inside) && !inside && time < best)
            {
                best = time;
                bestNormal = normal;
            }
        }
        Span<Vector2> corners = stackalloc Vector2[]
        {
            new(target.X, target.Y), new(target.Right, target.Y), new(target.X, target.Bottom), new(target.Right, target.Bottom),
        };
        foreach (var corner in corners)
        {
            if (CircleRay(moving.Center, delta, new Circle(corner, r), out var time, out var inside) && !inside && time < best)
            {
                best = time;
                var away = moving.Center + delta * time - corner;
                bestNormal = Direction(away);
            }
        }
        if (!(best <= 1f)) return false;
        hit = new SweepHit(best, moving.Center + delta * best, bestNormal);
        return true;
    }

    /// <summary>
    /// Moves the box by <paramref name="delta"/>, across then down, stopping each axis at the
    /// first solid in its way and sliding along the other (no tunnelling, however far it
    /// moves). Solids the box already overlaps do not stop it, so it can always get out.
    /// </summary>
    public static MoveResult MoveAndSlide(RectF box, Vector2 delta, ReadOnlySpan<RectF> solids)
    {
        var start = box;
        var sides = CollisionSides.None;
        var dx = Finite(delta.X);
        var dy = Finite(delta.Y);
        if (dx != 0f)
        {
            var limit = dx;
            foreach (var solid in solids)
            {
                if (!(box.Y < solid.Bottom && solid.Y < box.Bottom)) continue;
                if (dx > 0f && solid.X >= box.Right && solid.X - box.Right < limit) limit = solid.X - box.Right;
                if (dx < 0f && solid.Right <= box.X && solid.Right - box.X > limit) limit = solid.Right - box.X;
            }
            if (limit != dx) sides |= dx > 0f ? CollisionSides.Right : CollisionSides.Left;
            box = box with { X = box.X + limit };
        }
        if (dy != 0f)
        {
            var limit = dy;
            foreach (var solid in solids)
            {
                if (!(box.X < solid.Right && solid.X < box.Right)) continue;
                if (dy > 0f && solid.Y >= box.Bottom && solid.Y - box.Bottom < limit) limit = solid.Y - box.Bottom;
                if (dy < 0f && solid.Bottom <= box.Y && solid.Bottom - box.Y > limit) limit = solid.Bottom - box.Y;
            }
            if (limit != dy) sides |= dy > 0f ? CollisionSides.Bottom : CollisionSides.Top;
            box = box with { Y = box.Y + limit };
        }
        return new MoveResult(box, new Vector2(box.X - start.X, box.Y - start.Y), sides);
    }

    /// <summary>
    /// Moves the box by <paramref name="delta"/> through a tile grid, across then down,
    /// stopping at solid tiles and sliding along them (no tunnelling; at most 4096 tiles per
    /// axis per move). Tiles the box already overlaps do not stop it.
    /// </summary>
    public static MoveResult MoveAndSlide(RectF box, Vector2 delta, ITileGrid grid)
    {
        ArgumentNullException.ThrowIfNull(grid);
        var start = box;
        var sides = CollisionSides.None;
        if (!ValidGrid(grid)) return new MoveResult(box, Vector2.Zero, sides);
        float tw = grid.TileWidth, th = grid.TileHeight;
        var dx = Finite(delta.X);
        if (dx != 0f)
        {
            var moved = TileStep(grid, horizontal: true, box.X, box.Right, dx, tw, Cell(box.Y, th), CellBefore(box.Bottom, th),
                out var blocked);
            if (blocked) sides |= dx > 0f ? CollisionSides.Right : CollisionSides.Left;
            box = box with { X = box.X + moved };
        }
        var dy = Finite(delta.Y);
        if (dy != 0f)
        {
            var moved = TileStep(grid, horizontal: false, box.Y, box.Bottom, dy, th, Cell(box.X, tw), CellBefore(box.Right, tw),
                out var blocked);
            if (blocked) sides |= dy > 0f ? CollisionSides.Bottom : CollisionSides.Top;
            box = box with { Y = box.Y + moved };
        }
        return new MoveResult(box, new Vector2(box.X - start.X, box.Y - start.Y), sides);
    }

    // How far a span [low, high) along one axis may move by d before a solid tile stops it.
    // The lines of tiles it would enter are walked in order, each across [crossFirst,
    // crossLast] on the other axis; past MaxTilesPerMove lines the move ends there.
    private static float TileStep(ITileGrid grid, bool horizontal, float low, float high, float d, float size, int crossFirst,
        int crossLast, out bool blocked)
    {
        blocked = false;
        var forward = d > 0f;
        var step = forward ? 1 : -1;
        // The first line of tiles wholly ahead of the span, and the last one the move reaches.
        var first = forward ? CellAtOrAfter(high, size) : CellAtOrAfter(low, size) - 1;
        var reach = forward ? CellBefore(high + d, size) : Cell(low + d, size);
        var last = forward ? Math.Min(reach, first + MaxTilesPerMove) : Math.Max(reach, first - MaxTilesPerMove);
        for (var line = first; forward ? line <= last : line >= last; line += step)
        {
            if (!AnySolidAcross(grid, horizontal, line, crossFirst, crossLast)) continue;
            blocked = true;
            return forward ? MathF.Min(d, line * size - high) : MathF.Max(d, (line + 1) * size - low);
        }
        if (last == reach) return d;
        return forward ? MathF.Min(d, (last + 1) * size - high) : MathF.Max(d, last * size - low);
    }

    /// <summary>True when any solid tile overlaps the rectangle.</summary>
    public static bool Overlap(RectF box, ITileGrid grid)
    {
        ArgumentNullException.ThrowIfNull(grid);
        if (!ValidGrid(grid)) return false;
        float tw = grid.TileWidth, th = grid.TileHeight;
        int left = Cell(box.X, tw), right = CellBefore(box.Right, tw), top = Cell(box.Y, th), bottom = CellBefore(box.Bottom, th);
        if ((long)right - left > MaxTilesPerMove || (long)bottom - top > MaxTilesPerMove) return false;
        for (var row = top; row <= bottom; row++)
        {
            if (AnySolidAcross(grid, horizontal: false, row, left, right)) return true;
        }
        return false;
    }

    // Whether a line of tiles (a column when horizontal, else a row) has a solid one between two cells across it.
    private static bool AnySolidAcross(ITileGrid grid, bool horizontal, int line, int first, int last)
    {
        for (var cell = first; cell <= last && cell - first <= MaxTilesPerMove; cell++)
        {
            if (horizontal ? grid.IsSolid(line, cell) : grid.IsSolid(cell, line)) return true;
        }
        return false;
    }

    private static Vector2 Direction(Vector2 v) => v == Vector2.Zero ? Vector2.Zero : Vector2.Normalize(v);

    private static bool Moves(Vector2 delta) => delta != Vector2.Zero && float.IsFinite(delta.X) && float.IsFinite(delta.Y);

    private static bool ValidGrid(ITileGrid grid) => grid.TileWidth > 0 && grid.TileHeight > 0;

    private static float Finite(float value) => float.IsFinite(value) ? value : 0f;

    // The tile holding coordinate v, clamped so a far-away float cannot overflow an int.
    private static int Cell(float v, float size) => ToCell(MathF.Floor(v / size));
    // The last tile that starts before v: the tile a half-open span [.., v) ends in.
    private static int CellBefore(float v, float size) => ToCell(MathF.Ceiling(v / size) - 1f);
    // The first tile that starts at or after v.
    private static int CellAtOrAfter(float v, float size) => ToCell(MathF.Ceiling(v / size));

    private static int ToCell(float cell) =>
        float.IsNaN(cell) ? 0 : (int)Math.Clamp(cell, int.MinValue / 2f, int.MaxValue / 2f);

    private static bool TryDirection(Ray ray, out Vector2 direction)
    {
        direction = default;
        var length = ray.Direction.Length();
        if (!(length > 0f) || !float.IsFinite(length) || float.IsNaN(ray.Length) || ray.Length < 0f) return false;
        direction = ray.Direction / length;
        return true;
    }

    // The slab test along origin + direction * t for t >= 0: the entry time and the side entered,
    // or "inside" when the origin lies strictly within the box. Grazing an edge is no hit.
    private static bool Slab(Vector2 origin, Vector2 direction, RectF box, out float near, out Vector2 normal, out bool inside)
    {
        near = float.NegativeInfinity;
        normal = Vector2.Zero;
        inside = false;
        var far = float.PositiveInfinity;
        if (!Axis(origin.X, direction.X, box.X, box.Right, new Vector2(-1f, 0f), ref near, ref far, ref normal)) return false;
        if (!Axis(origin.Y, direction.Y, box.Y, box.Bottom, new Vector2(0f, -1f), ref near, ref far, ref normal)) return false;
        if (!(near < far) || far <= 0f) return false;
        if (near < 0f)
        {
            inside = true;
            near = 0f;
        }
        return true;
    }

    private static bool Axis(float origin, float direction, float min, float max, Vector2 lowSide, ref float near, ref float far,
        ref Vector2 normal)
    {
        if (direction == 0f) return origin > min && origin < max;
        var t1 = (min - origin) / direction;
        var t2 = (max - origin) / direction;
        var side = lowSide;
        if (t1 > t2)
        {
            (t1, t2) = (t2, t1);
            side = -lowSide;
        }
        if (t1 > near)
        {
            near = t1;
            normal = side;
        }
        if (t2 < far) far = t2;
        return true;
    }

    // Distance along a unit or scaled direction to the circle, in units of that direction.
    private static bool CircleRay(Vector2 origin, Vector2 direction, Circle circle, out float time, out bool inside)
    {
        time = 0f;
        inside = false;
        var offset = origin - circle.Center;
        var c = offset.LengthSquared() - circle.Radius * circle.Radius;
        if (c < 0f)
        {
            inside = true;
            return true;
        }
        var a = direction.LengthSquared();
        var b = Vector2.Dot(offset, direction);
        if (b >= 0f || a == 0f) return false;   // moving away, or not moving
        var discriminant = b * b - a * c;
        if (!(discriminant > 0f)) return false; // a miss or a graze
        time = (-b - MathF.Sqrt(discriminant)) / a;
        return time >= 0f;
    }
}
