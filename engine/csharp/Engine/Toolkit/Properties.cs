using System.Collections;
using System.Diagnostics.CodeAnalysis;
using System.Numerics;

namespace Quorvane;

/// <summary>
/// Custom properties of a map, layer, tile or object (Tiled) or the fields of a level or
/// entity (LDtk). Values are <see cref="string"/>, <see cref="int"/>, <see cref="float"/>,
/// <see cref="bool"/>, <see cref="Color"/>, <see cref="Vector2"/> (LDtk points), nested
/// <see cref="Properties"/> (Tiled classes) or a list of these (LDtk arrays); an unset
/// LDtk field is absent.
/// </summary>
public sealed class Properties : IReadOnlyDictionary<string, object>
{
    private readonly Dictionary<string, object> _values;

    /// <summary>No properties.</summary>
    public static Properties Empty { get; } = new(new Dictionary<string, object>());

    internal Properties(Dictionary<string, object> values) => _values = values;

    /// <summary>The value of a property; throws when absent.</summary>
    public object this[string key] => _values[key];
    /// <summary>The names.</summary>
    public IEnumerable<string> Keys => _values.Keys;
    /// <summary>The values.</summary>
    public IEnumerable<object> Values => _values.Values;
    /// <summary>How many properties there are.</summary>
    public int Count => _values.Count;
    /// <summary>True when the property is set.</summary>
    public bool ContainsKey(string key) => _values.ContainsKey(key);
    /// <summary>The value when the property is set.</summary>
    public bool TryGetValue(string key, [MaybeNullWhen(false)] out object value) => _values.TryGetValue(key, out value);
    /// <summary>Name and value pairs.</summary>
    public IEnumerator<KeyValuePair<string, object>> GetEnumerator() => _values.GetEnumerator();
    IEnumerator IEnumerable.GetEnumerator() => GetEnumerator();

    /// <summary>A text property (any value as text), or <paramref name="fallback"/> when absent.</summary>
    public string GetString(string name, string fallback = "") =>
        _values.TryGetValue(name, out var v) ? v as string ?? Convert.ToString(v, System.Globalization.CultureInfo.InvariantCulture) ?? fallback : fallback;

    /// <summary>A whole-number property (a float is truncated), or <paramref name="fallback"/>.</summary>
    public int GetInt(string name, int fallback = 0) => _values.TryGetValue(name, out var v) switch
    {
        true when v is int i => i,
        true when v is float f => (int)f,
        _ => fallback,
    };

    /// <summary>A number property, or <paramref name="fallback"/>.</summary>
    public float GetFloat(string name, float fallback = 0f) => _values.TryGetValue(name, out var v) switch
    {
        true when v is float f => f,
        true when v is int i => i,
        _ => fallback,
    };

    /// <summary>A true/false property, or <paramref name="fallback"/>.</summary>
    public bool GetBool(string name, bool fallback = false) =>
        _values.TryGetValue(name, out var v) && v is bool b ? b : fallback;

    /// <summary>A colour property, or <paramref name="fallback"/>.</summary>
    public Color GetColor(string name, Color fallback = default) =>
        _values.TryGetValue(name, out var v) && v is Color c ? c : fallback;
}
