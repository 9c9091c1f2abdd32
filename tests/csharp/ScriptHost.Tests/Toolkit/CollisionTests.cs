using System.Numerics;

namespace Quorvane.Tests;

public class CollisionTests
{
    private static readonly RectF Box = new(0, 0, 10, 10);

    public static TheoryData<string, RectF, bool> BoxPairs => new()
    {
        { "inside", new RectF(2, 2, 2, 2), true },
        { "corner overlap", new RectF(9, 9, 5, 5), true },
        { "touching right edge", new RectF(10, 0, 5, 10), false },
        { "touching bottom edge", new RectF(0, 10, 10, 5), false },
        { "touching corner", new RectF(10, 10, 1, 1), false },
        { "apart", new RectF(20, 0, 1, 1), false },
        { "zero-size inside counts", new RectF(5, 5, 0, 0), true },
        { "covering", new RectF(-5, -5, 30, 30), true },
    };

    [Theory, MemberData(nameof(BoxPairs))]
    public void BoxesOverlapByMoreThanAnEdge(string name, RectF other, bool expected)
    {
        Assert.True(expected == Collide.Overlap(Box, other), name);
        Assert.True(expected == Collide.Overlap(other, Box), name + " (swapped)");
    }

    public static TheoryData<string, Circle, bool> CirclesAgainstTheBox => new()
    {
        { "centre inside", new Circle(5, 5, 1), true },
        { "overlapping a side", new Circle(12, 5, 3), true },
        { "touching a side", new Circle(13, 5, 3), false },
        { "near a corner, outside its rounding", new Circle(12.2f, 12.2f, 3), false },
        { "on a corner's rounding", new Circle(12, 12, 3), true },
        { "zero radius inside", new Circle(5, 5, 0), false },
    };

    [Theory, MemberData(nameof(CirclesAgainstTheBox))]
    public void CirclesAndBoxes(string name, Circle circle, bool expected) =>
        Assert.True(expected == Collide.Overlap(Box, circle), name);

    [Fact]
    public void CirclesOverlapAndSeparateAlongTheLineOfCentres()
    {
        Assert.True(Collide.Overlap(new Circle(0, 0, 5), new Circle(8, 0, 5)));
        Assert.False(Collide.Overlap(new Circle(0, 0, 5), new Circle(10, 0, 5)));
        Assert.True(Collide.Separate(new Circle(0, 0, 5), new Circle(8, 0, 5), out var push));
        Assert.Equal(new Vector2(-2, 0), push);
        Assert.True(Collide.Separate(new Circle(3, 3, 1), new Circle(3, 3, 1), out push));   // same centre: straight up
        Assert.Equal(new Vector2(0, -2), push);
        Assert.False(Collide.Separate(new Circle(0, 0, 1), new Circle(5, 0, 1), out push));
        Assert.Equal(Vector2.Zero, push);
    }

    public static TheoryData<string, RectF, Vector2> BoxSeparations => new()
    {
        { "from the left", new RectF(-8, 2, 10, 4), new Vector2(-2, 0) },
        { "from above", new RectF(2, -9, 4, 10), new Vector2(0, -1) },
        { "from below", new RectF(2, 7, 4, 10), new Vector2(0, 3) },
        { "from the right", new RectF(9, 0, 10, 10), new Vector2(1, 0) },
    };

    [Theory, MemberData(nameof(BoxSeparations))]
    public void BoxesSeparateTheShortWay(string name, RectF moving, Vector2 expected)
    {
        Assert.True(Collide.Separate(moving, Box, out var push), name);
        Assert.Equal(expected, push);
        Assert.False(Collide.Overlap(moving.Offset(push.X, push.Y), Box), name);
    }

    [Fact]
    public void ACircleLeavesABoxByTheNearestWay()
    {
        Assert.True(Collide.Separate(new Circle(12, 5, 3), Box, out var push));
        Assert.Equal(new Vector2(1, 0), push);
        Assert.True(Collide.Separate(new Circle(5, 1, 2), Box, out push));     // centre inside, near the top
        Assert.Equal(new Vector2(0, -3), push);
        Assert.True(Collide.Separate(new Circle(10, 5, 2), Box, out push));    // centre on the right edge
        Assert.Equal(new Vector2(2, 0), push);
    }

    public static TheoryData<string, Ray, bool, float, Vector2> RaysAtTheBox => new()
    {
        { "from the left", new Ray(new Vector2(-5, 5), new Vector2(1, 0)), true, 5f, new Vector2(-1, 0) },
        { "from below, long direction", new Ray(new Vector2(5, 20), new Vector2(0, -7)), true, 10f, new Vector2(0, 1) },
        { "diagonal into the corner", new Ray(new Vector2(-1, -1), new Vector2(1, 1)), true, MathF.Sqrt(2), new Vector2(-1, 0) },
        { "grazing a corner", new Ray(new Vector2(-5, 5), new Vector2(1, -1)), false, 0f, Vector2.Zero },
        { "diagonal through", new Ray(new Vector2(-1, 0), new Vector2(1, 1)), true, MathF.Sqrt(2), new Vector2(-1, 0) },
        { "too short", new Ray(new Vector2(-5, 5), new Vector2(1, 0), 4.99f), false, 0f, Vector2.Zero },
        { "just long enough", new Ray(new Vector2(-5, 5), new Vector2(1, 0), 5f), true, 5f, new Vector2(-1, 0) },
        { "pointing away", new Ray(new Vector2(-5, 5), new Vector2(-1, 0)), false, 0f, Vector2.Zero },
        { "along the top edge", new Ray(new Vector2(-5, 0), new Vector2(1, 0)), false, 0f, Vector2.Zero },
        { "starting inside", new Ray(new Vector2(5, 5), new Vector2(1, 0)), true, 0f, Vector2.Zero },
        { "no direction", new Ray(new Vector2(-5, 5), Vector2.Zero), false, 0f, Vector2.Zero },
        { "NaN direction", new Ray(new Vector2(-5, 5), new Vector2(float.NaN, 0)), false, 0f, Vector2.Zero },
    };

    [Theory, MemberData(nameof(RaysAtTheBox))]
    public void RaysAgainstABox(string name, Ray ray, bool hits, float distance, Vector2 normal)
    {
        Assert.True(hits == Collide.Raycast(ray, Box, out var hit), name);
        if (!hits) return;
        Assert.Equal(distance, hit.Distance, 4);
        Assert.Equal(normal, hit.Normal);
    }

    [Fact]
    public void RaysAgainstACircle()
    {
        var circle = new Circle(10, 0, 2);
        Assert.True(Collide.Raycast(new Ray(Vector2.Zero, new Vector2(1, 0)), circle, out var hit));
        Assert.Equal(8f, hit.Distance, 5);
        Assert.Equal(new Vector2(-1, 0), hit.Normal);
        Assert.False(Collide.Raycast(new Ray(new Vector2(0, 2), new Vector2(1, 0)), circle, out _));   // a graze
        Assert.False(Collide.Raycast(new Ray(Vector2.Zero, new Vector2(1, 0), 7f), circle, out _));
        Assert.True(Collide.Raycast(new Ray(new Vector2(10, 1), new Vector2(0, 1)), circle, out hit));
        Assert.Equal(0f, hit.Distance);
        Assert.True(Collide.Raycast(Ray.Between(new Vector2(10, 10), new Vector2(10, -10)), circle, out hit));
        Assert.Equal(new Vector2(10, 2), hit.Point);
    }

    public static TheoryData<string, RectF, Vector2, bool, float, Vector2> BoxSweeps => new()
    {
        { "falls onto it", new RectF(2, -10, 4, 4), new Vector2(0, 12), true, 0.5f, new Vector2(0, -1) },
        { "falls short", new RectF(2, -10, 4, 4), new Vector2(0, 5), false, 0f, Vector2.Zero },
        { "slides along its top", new RectF(-10, -4, 4, 4), new Vector2(30, 0), false, 0f, Vector2.Zero },
        { "rests on it and presses down", new RectF(2, -4, 4, 4), new Vector2(0, 1), true, 0f, new Vector2(0, -1) },
        { "overlapping at the start", new RectF(8, 2, 4, 4), new Vector2(5, 0), true, 0f, new Vector2(1, 0) },
        { "tunnels through in one step", new RectF(-20, 2, 4, 4), new Vector2(100, 0), true, 0.16f, new Vector2(-1, 0) },
    };

    [Theory, MemberData(nameof(BoxSweeps))]
    public void SweptBoxes(string name, RectF moving, Vector2 delta, bool hits, float time, Vector2 normal)
    {
        Assert.True(hits == Collide.Sweep(moving, delta, Box, out var hit), name);
        if (!hits) return;
        Assert.Equal(time, hit.Time, 4);
        Assert.Equal(normal, hit.Normal);
        Assert.Equal(new Vector2(moving.X, moving.Y) + delta * hit.Time, hit.Position);
    }

    [Fact]
    public void SweptCirclesMeetCirclesAndRoundedCorners()
    {
        Assert.True(Collide.Sweep(new Circle(0, 0, 1), new Vector2(10, 0), new Circle(8, 0, 1), out var hit));
        Assert.Equal(0.6f, hit.Time, 5);
        Assert.Equal(new Vector2(-1, 0), hit.Normal);
        Assert.False(Collide.Sweep(new Circle(0, 2, 1), new Vector2(10, 0), new Circle(8, 0, 1), out _));   // a graze

        // Straight at a side, then diagonally at a corner, where the hit is on the rounding.
        Assert.True(Collide.Sweep(new Circle(-5, 5, 1), new Vector2(10, 0), Box, out hit));
        Assert.Equal(0.4f, hit.Time, 5);
        Assert.Equal(new Vector2(-1, 0), hit.Normal);
        Assert.True(Collide.Sweep(new Circle(-5, -5, 1), new Vector2(10, 10), Box, out hit));
        var corner = hit.Position - Vector2.Zero;
        Assert.Equal(1f, corner.Length(), 4);
        Assert.Equal(-MathF.Sqrt(0.5f), hit.Normal.X, 4);
        Assert.False(Collide.Sweep(new Circle(-5, -5, 1), new Vector2(-10, 0), Box, out _));
    }

    private sealed class Grid : ITileGrid
    {
        private readonly string[] _rows;
        public Grid(params string[] rows) => _rows = rows;
        public int TileWidth => 10;
        public int TileHeight => 10;
        public bool IsSolid(int tx, int ty) =>
            ty >= 0 && ty < _rows.Length && tx >= 0 && tx < _rows[ty].Length && _rows[ty][tx] == '#';
    }

    // Columns and rows of 10 units; the box starts in the open cell at (1, 1).
    private static readonly Grid Room = new(
        "#######",
        "#.....#",
        "#.....#",
        "#..#..#",
        "#######");

    public static TheoryData<string, RectF, Vector2, RectF, CollisionSides> TileMoves => new()
    {
        { "free", new RectF(12, 12, 6, 6), new Vector2(5, 5), new RectF(17, 17, 6, 6), CollisionSides.None },
        { "into the right wall", new RectF(52, 12, 6, 6), new Vector2(10, 0), new RectF(54, 12, 6, 6), CollisionSides.Right },
        { "into the left wall", new RectF(12, 12, 6, 6), new Vector2(-10, 0), new RectF(10, 12, 6, 6), CollisionSides.Left },
        { "falls onto the floor block", new RectF(32, 12, 6, 6), new Vector2(0, 50), new RectF(32, 24, 6, 6), CollisionSides.Bottom },
        { "jumps into the ceiling", new RectF(22, 15, 6, 6), new Vector2(0, -20), new RectF(22, 10, 6, 6), CollisionSides.Top },
        { "slides along the floor block", new RectF(26, 24, 6, 6), new Vector2(4, 3), new RectF(30, 24, 6, 6), CollisionSides.Bottom },
        { "diagonal into a corner", new RectF(50, 30, 6, 6), new Vector2(10, 10), new RectF(54, 34, 6, 6), CollisionSides.Right | CollisionSides.Bottom },
        { "much too fast, no tunnelling", new RectF(12, 12, 6, 6), new Vector2(1e6f, 0), new RectF(54, 12, 6, 6), CollisionSides.Right },
        { "NaN moves nothing", new RectF(12, 12, 6, 6), new Vector2(float.NaN, float.PositiveInfinity), new RectF(12, 12, 6, 6), CollisionSides.None },
    };

    [Theory, MemberData(nameof(TileMoves))]
    public void MoveAndSlideThroughATileGrid(string name, RectF box, Vector2 delta, RectF end, CollisionSides sides)
    {
        var result = Collide.MoveAndSlide(box, delta, Room);
        Assert.True(end == result.Box, $"{name}: ended at {result.Box}");
        Assert.True(sides == result.Sides, $"{name}: {result.Sides}");
        Assert.Equal(new Vector2(end.X - box.X, end.Y - box.Y), result.Moved);
    }

    [Fact]
    public void MoveAndSlideAgainstBoxesMatchesTheSameWorldAsTiles()
    {
        // The room's solid cells as boxes: every tile move of the table ends in the same place.
        var solids = new List<RectF>();
        for (var ty = 0; ty < 5; ty++)
        for (var tx = 0; tx < 7; tx++)
        {
            if (Room.IsSolid(tx, ty)) solids.Add(new RectF(tx * 10, ty * 10, 10, 10));
        }
        foreach (var row in TileMoves)
        {
            var (name, box, delta, end, sides) = ((string)row[0], (RectF)row[1], (Vector2)row[2], (RectF)row[3], (CollisionSides)row[4]);
            if (name.StartsWith("NaN")) continue;
            var result = Collide.MoveAndSlide(box, delta, solids.ToArray());
            Assert.True(end == result.Box, $"{name}: ended at {result.Box}");
            Assert.True(sides == result.Sides, $"{name}: {result.Sides}");
        }
        // A box already inside a solid can move out of it.
        var stuck = Collide.MoveAndSlide(new RectF(5, 15, 6, 6), new Vector2(4, 0), solids.ToArray());
        Assert.Equal(new RectF(9, 15, 6, 6), stuck.Box);
        Assert.True(Collide.Overlap(new RectF(5, 15, 6, 6), Room));
        Assert.False(Collide.Overlap(new RectF(10, 10, 20, 20), Room));
    }

    [Fact]
    public void RaysWalkTheTileGrid()
    {
        Assert.True(Collide.Raycast(new Ray(new Vector2(15, 15), new Vector2(1, 0)), Room, out var hit));
        Assert.Equal(45f, hit.Distance, 4);
        Assert.Equal(new Vector2(-1, 0), hit.Normal);
        Assert.True(Collide.Raycast(new Ray(new Vector2(35, 15), new Vector2(0, 1)), Room, out hit));
        Assert.Equal(15f, hit.Distance, 4);
        Assert.Equal(new Vector2(0, -1), hit.Normal);
        Assert.False(Collide.Raycast(new Ray(new Vector2(15, 15), new Vector2(1, 0), 40f), Room, out _));
        Assert.True(Collide.Raycast(new Ray(new Vector2(5, 5), new Vector2(1, 0)), Room, out hit));   // inside a wall
        Assert.Equal(0f, hit.Distance);
        Assert.False(Collide.Raycast(new Ray(new Vector2(-50, -50), new Vector2(-1, 0)), Room, out _));  // open forever
    }

    [Fact]
    public void TheSpatialHashFindsWhatOverlapsEachOnceAndFollowsMoves()
    {
        var hash = new SpatialHash<string>(16f);
        var a = hash.Add("a", new RectF(0, 0, 10, 10));
        var b = hash.Add("b", new RectF(30, 30, 40, 40));      // spans several cells
        var c = hash.Add("c", new RectF(-1e7f, -1e7f, 2e7f, 2e7f));   // far too big for cells
        var found = new List<int>();
        hash.Query(new RectF(5, 5, 40, 40), found);
        Assert.Equal(new[] { a, b, c }, found.OrderBy(id => id));
        found.Clear();
        hash.Query(new RectF(100, 100, 1, 1), found);
        Assert.Equal(new[] { c }, found);
        hash.Move(a, new RectF(200, 200, 5, 5));
        hash.Remove(c);
        found.Clear();
        hash.Query(new Vector2(202, 202), found);
        Assert.Equal(new[] { a }, found);
        found.Clear();
        hash.Query(new RectF(0, 0, 20, 20), found);
        Assert.Empty(found);
        Assert.Equal("b", hash[b]);
        Assert.Equal(2, hash.Count);
        Assert.Throws<ArgumentException>(() => hash.Move(c, new RectF(0, 0, 1, 1)));
        Assert.Throws<ArgumentException>(() => hash.Add("nan", new RectF(float.NaN, 0, 1, 1)));
        var d = hash.Add("d", new RectF(1, 1, 1, 1));
        Assert.Equal(c, d);                                     // the id is reused

        // Against a plain scan of random boxes.
        var random = new GameRandom(5);
        var many = new SpatialHash<int>(20f);
        var boxes = new List<RectF>();
        for (var i = 0; i < 300; i++)
        {
            var box = new RectF(random.Range(-500, 500), random.Range(-500, 500), random.Range(0, 60), random.Range(0, 60));
            boxes.Add(box);
            many.Add(i, box);
        }
        for (var q = 0; q < 50; q++)
        {
            var area = new RectF(random.Range(-500, 500), random.Range(-500, 500), random.Range(1, 200), random.Range(1, 200));
            found.Clear();
            many.Query(area, found);
            var expected = Enumerable.Range(0, boxes.Count).Where(i => boxes[i].Intersects(area));
            Assert.Equal(expected, found.OrderBy(id => id));
        }
    }
}
