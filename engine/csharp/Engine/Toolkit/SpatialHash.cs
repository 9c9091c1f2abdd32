using System.Numerics;

namespace Quorvane;

/// <summary>
/// Many bodies by their bounding boxes in a grid of cells, so "what is near this box?"
/// looks at a few cells instead of every body. Choose a cell size about the size of a
/// typical body. Adding, moving and querying allocate nothing once the hash has grown to
/// its working size; a body spanning more than 1,024 cells is kept aside and checked by
/// every query instead.
/// </summary>
/// <typeparam name="T">What the game keeps per body (an entity, an index).</typeparam>
public sealed class SpatialHash<T>
{
    private const int MaxCellsPerBody = 1024;
    private readonly float _cellSize;
    private readonly Dictionary<long, List<int>> _cells = new();
    private readonly Stack<List<int>> _spareLists = new();
    private readonly List<int> _oversized = new();
    private readonly Stack<int> _freeIds = new();
    private T[] _items = new T[16];
    private RectF[] _bounds = new RectF[16];
    // Cell range of each body: left, top, right, bottom; left > right marks the oversized.
    private (int Left, int Top, int Right, int Bottom)[] _ranges = new (int, int, int, int)[16];
    private bool[] _alive = new bool[16];
    private int[] _seen = new int[16];
    private int _stamp;
    private int _next;

    /// <summary>A hash with cells of <paramref name="cellSize"/> world units (more than 0).</summary>
    public SpatialHash(float cellSize)
    {
        if (!(cellSize > 0f) || !float.IsFinite(cellSize)) throw new ArgumentOutOfRangeException(nameof(cellSize), cellSize, "The cell size must be above 0.");
        _cellSize = cellSize;
    }

    /// <summary>How many bodies it holds.</summary>
    public int Count { get; private set; }

    /// <summary>Adds a body and returns its id (ids of removed bodies are reused).</summary>
    /// <exception cref="ArgumentException">The bounds are not finite or negative in size.</exception>
    public int Add(T item, RectF bounds)
    {
        Check(bounds);
        var id = _freeIds.Count > 0 ? _freeIds.Pop() : _next++;
        if (id >= _items.Length) Grow();
        _items[id] = item;
        _bounds[id] = bounds;
        _alive[id] = true;
        _seen[id] = 0;
        Insert(id, RangeOf(bounds));
        Count++;
        return id;
    }

    /// <summary>Gives a body new bounds.</summary>
    /// <exception cref="ArgumentException">No body has that id, or the bounds are not finite.</exception>
    public void Move(int id, RectF bounds)
    {
        CheckId(id);
        Check(bounds);
        _bounds[id] = bounds;
        var range = RangeOf(bounds);
        if (range == _ranges[id]) return;
        Erase(id);
        Insert(id, range);
    }

    /// <summary>Removes a body; its id may be given to a later one.</summary>
    /// <exception cref="ArgumentException">No body has that id.</exception>
    public void Remove(int id)
    {
        CheckId(id);
        Erase(id);
        _alive[id] = false;
        _items[id] = default!;
        _freeIds.Push(id);
        Count--;
    }

    /// <summary>The body of an id.</summary>
    public T this[int id]
    {
        get
        {
            CheckId(id);
            return _items[id];
        }
    }

    /// <summary>The bounds a body has now.</summary>
    public RectF BoundsOf(int id)
    {
        CheckId(id);
        return _bounds[id];
    }

    /// <summary>Removes every body.</summary>
    public void Clear()
    {
        foreach (var list in _cells.Values)
        {
            list.Clear();
            _spareLists.Push(list);
        }
        _cells.Clear();
        _oversized.Clear();
        _freeIds.Clear();
        Array.Clear(_items);
        Array.Clear(_alive);
        _next = 0;
        Count = 0;
    }

    /// <summary>Adds to <paramref name="results"/> (which it does not clear) the ids of the bodies
    /// whose bounds overlap <paramref name="area"/>, each once.</summary>
    public void Query(RectF area, List<int> results)
    {
        ArgumentNullException.ThrowIfNull(results);
        if (!Finite(area) || area.Width < 0f || area.Height < 0f) return;
        var stamp = NextStamp();
        var range = RangeOf(area);
        if (CellCount(range) > MaxCellsPerBody || CellCount(range) > 4L * Math.Max(Count, 1))
        {
            // A huge area: looking at every body is cheaper than at every cell.
            for (var id = 0; id < _next; id++)
            {
                if (_alive[id] && _bounds[id].Intersects(area)) results.Add(id);
            }
            return;
        }
        for (var y = range.Top; y <= range.Bottom; y++)
        {
            for (var x = range.Left; x <= range.Right; x++)
            {
                if (!_cells.TryGetValue(Key(x, y), out var list)) continue;
                foreach (var id in list) Consider(id, area, stamp, results);
            }
        }
        foreach (var id in _oversized) Consider(id, area, stamp, results);
    }

    /// <summary>Adds the ids of the bodies whose bounds contain the point.</summary>
    public void Query(Vector2 point, List<int> results)
    {
        ArgumentNullException.ThrowIfNull(results);
        if (!float.IsFinite(point.X) || !float.IsFinite(point.Y)) return;
        var stamp = NextStamp();
        if (_cells.TryGetValue(Key(CellOf(point.X), CellOf(point.Y)), out var list))
        {
            foreach (var id in list) ConsiderPoint(id, point, stamp, results);
        }
        foreach (var id in _oversized) ConsiderPoint(id, point, stamp, results);
    }

    private void Consider(int id, RectF area, int stamp, List<int> results)
    {
        if (_seen[id] == stamp) return;
        _seen[id] = stamp;
        // Zero-size areas (a point as a rectangle) still find what covers them.
        var bounds = _bounds[id];
        if (bounds.Intersects(area) || (area.Width == 0f && area.Height == 0f && bounds.Contains(new Vector2(area.X, area.Y))))
        {
            results.Add(id);
        }
    }

    private void ConsiderPoint(int id, Vector2 point, int stamp, List<int> results)
    {
        if (_seen[id] == stamp) return;
        _seen[id] = stamp;
        if (_bounds[id].Contains(point)) results.Add(id);
    }

    private int NextStamp()
    {
        if (++_stamp == int.MaxValue)
        {
            Array.Clear(_seen);
            _stamp = 1;
        }
        return _stamp;
    }

    private void Insert(int id, (int Left, int Top, int Right, int Bottom) range)
    {
        _ranges[id] = range;
        if (CellCount(range) > MaxCellsPerBody)
        {
            _oversized.Add(id);
            return;
        }
        for (var y = range.Top; y <= range.Bottom; y++)
        {
            for (var x = range.Left; x <= range.Right; x++)
            {
                var key = Key(x, y);
                if (!_cells.TryGetValue(key, out var list))
                {
                    list = _spareLists.Count > 0 ? _spareLists.Pop() : new List<int>(4);
                    _cells.Add(key, list);
                }
                list.Add(id);
            }
        }
    }

    private void Erase(int id)
    {
        var range = _ranges[id];
        if (CellCount(range) > MaxCellsPerBody)
        {
            _oversized.Remove(id);
            return;
        }
        for (var y = range.Top; y <= range.Bottom; y++)
        {
            for (var x = range.Left; x <= range.Right; x++)
            {
                var key = Key(x, y);
                if (!_cells.TryGetValue(key, out var list)) continue;
                list.Remove(id);
                if (list.Count > 0) continue;
                _cells.Remove(key);
                _spareLists.Push(list);
            }
        }
    }

    private (int Left, int Top, int Right, int Bottom) RangeOf(RectF bounds) =>
        (CellOf(bounds.X), CellOf(bounds.Y), CellOf(bounds.Right), CellOf(bounds.Bottom));

    private static long CellCount((int Left, int Top, int Right, int Bottom) range) =>
        ((long)range.Right - range.Left + 1) * ((long)range.Bottom - range.Top + 1);

    private int CellOf(float v) => (int)Math.Clamp(MathF.Floor(v / _cellSize), -1e9f, 1e9f);

    private static long Key(int x, int y) => ((long)x << 32) | (uint)y;

    private static bool Finite(RectF r) =>
        float.IsFinite(r.X) && float.IsFinite(r.Y) && float.IsFinite(r.Width) && float.IsFinite(r.Height);

    private static void Check(RectF bounds)
    {
        if (!Finite(bounds) || bounds.Width < 0f || bounds.Height < 0f)
        {
            throw new ArgumentException($"Bounds must be finite with a size of 0 or more, not {bounds}.", nameof(bounds));
        }
    }

    private void CheckId(int id)
    {
        if ((uint)id >= (uint)_next || !_alive[id]) throw new ArgumentException($"No body has the id {id}.", nameof(id));
    }

    private void Grow()
    {
        var size = _items.Length * 2;
        Array.Resize(ref _items, size);
        Array.Resize(ref _bounds, size);
        Array.Resize(ref _ranges, size);
        Array.Resize(ref _alive, size);
        Array.Resize(ref _seen, size);
    }
}
