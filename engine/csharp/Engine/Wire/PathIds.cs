namespace Quorvane.Wire;

/// <summary>
/// Short ids for texture paths ("paths" extension): the first use of a path sends
/// "XPATH|id|path", later lines carry "#id". Up to 65,536 paths get ids; beyond that
/// paths are sent as they are.
/// </summary>
internal sealed class PathIds
{
    private const int MaxIds = 65536;
    private readonly LineWriter _output;
    private readonly Dictionary<string, int> _ids = new(StringComparer.Ordinal);
    // Games pass the same string objects frame after frame: a reference check
    // skips hashing the path.
    private string? _lastPath;
    private int _lastId = -1;

    // The last few paths by reference: games cycle over a handful of textures, which a
    // single last-path check misses every time.
    private readonly string?[] _recentPaths = new string?[4];
    private readonly int[] _recentIds = new int[4];
    private int _nextRecent;

    public PathIds(LineWriter output) => _output = output;

    /// <summary>The id of a path that was recently given one, without hashing it.</summary>
    public bool TryGetRecent(string path, out int id)
    {
        var paths = _recentPaths;
        // Empty slots are null: a null path must still reach the check and throw.
        if (path is null)
        {
            id = -1;
            return false;
        }
        for (var i = 0; i < paths.Length; i++)
        {
            if (ReferenceEquals(paths[i], path))
            {
                id = _recentIds[i];
                return true;
            }
        }
        id = -1;
        return false;
    }

    /// <summary>The id of the path (declaring it first if new), or -1 to send the path itself.</summary>
    public int Get(string path)
    {
        if (ReferenceEquals(path, _lastPath)) return _lastId;
        if (!_ids.TryGetValue(path, out var id))
        {
            if (_ids.Count >= MaxIds) return -1;
            id = _ids.Count;
            _ids.Add(path, id);
            _output.Begin(Tags.XPath).Field(id).Field(path).End();
        }
        _lastPath = path;
        _lastId = id;
        _recentPaths[_nextRecent] = path;
        _recentIds[_nextRecent] = id;
        _nextRecent = (_nextRecent + 1) & 3;
        return id;
    }
}
