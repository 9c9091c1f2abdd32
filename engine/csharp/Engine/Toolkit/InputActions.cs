using System.Numerics;
using System.Text.Json;

namespace Quorvane;

/// <summary>
/// Named actions bound to keys, mouse buttons and gamepad controls, so the game asks for
/// "jump" rather than for Space or A, and players can rebind them
/// (<see cref="StartRebind"/>) and keep their choice (<see cref="Save"/>, <see cref="Load"/>).
/// An action is down while any of its bindings is; a stick direction counts as down past
/// <see cref="AxisThreshold"/>. Queries allocate nothing.
/// </summary>
public sealed class InputActions
{
    private const int FileVersion = 1;
    private static readonly GamepadButton[] PadButtons = Enum.GetValues<GamepadButton>();
    private static readonly GamepadAxis[] PadAxes = Enum.GetValues<GamepadAxis>();
    private readonly Input _input;
    private readonly Dictionary<string, Entry> _actions = new(StringComparer.Ordinal);
    private readonly List<string> _names = new();
    // The frame a rebinding took its input: every action reads as idle in it, so the
    // press that was captured does not also act (or reopen the menu that asked for it).
    private bool _swallowFrame;
    private bool Idle => _swallowFrame || RebindingAction is not null;
    private int _rebindSlot;
    private InputDevices _rebindDevices;

    internal InputActions(Input input) => _input = input;

    internal Func<string>? SaveFolder { get; set; }

    /// <summary>The gamepad slot the actions read (0 to 3), or -1 (the default) for every connected pad.</summary>
    public int GamepadIndex { get; set; } = -1;

    /// <summary>How far (0 to 1) a stick or trigger must move for its binding to count as down. Default 0.5.</summary>
    public float AxisThreshold { get; set; } = 0.5f;

    /// <summary>The defined actions, in the order they were first defined.</summary>
    public IReadOnlyList<string> Names => _names;

    /// <summary>The action being rebound (see <see cref="StartRebind"/>), or null.</summary>
    public string? RebindingAction { get; private set; }

    /// <summary>True while a rebinding waits for a press.</summary>
    public bool IsRebinding => RebindingAction is not null;

    /// <summary>True in the frame a rebinding took its press (actions read idle in that frame).</summary>
    public bool RebindEndedThisFrame => _swallowFrame;

    /// <summary>
    /// Defines an action (or redefines it) with its default bindings:
    /// <c>Define("jump", Key.Space, GamepadButton.A)</c>. <see cref="ResetToDefaults"/> returns to these.
    /// </summary>
    public void Define(string name, params InputBinding[] bindings)
    {
        ArgumentException.ThrowIfNullOrEmpty(name);
        ArgumentNullException.ThrowIfNull(bindings);
        if (!_actions.TryGetValue(name, out var entry))
        {
            entry = new Entry();
            _actions.Add(name, entry);
            _names.Add(name);
        }
        entry.Defaults = bindings.Where(binding => binding.Kind != BindingKind.None).ToArray();
        entry.Bindings.Clear();
        entry.Bindings.AddRange(entry.Defaults);
    }

    /// <summary>True when an action of that name is defined.</summary>
    public bool IsDefined(string name) => name is not null && _actions.ContainsKey(name);

    /// <summary>The action's current bindings.</summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public IReadOnlyList<InputBinding> Bindings(string name) => Get(name).Bindings;

    /// <summary>Replaces the action's bindings (its defaults stay).</summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public void SetBindings(string name, params InputBinding[] bindings)
    {
        ArgumentNullException.ThrowIfNull(bindings);
        var entry = Get(name);
        entry.Bindings.Clear();
        foreach (var binding in bindings)
        {
            if (binding.Kind != BindingKind.None) entry.Bindings.Add(binding);
        }
    }

    /// <summary>Every action back to the bindings it was defined with.</summary>
    public void ResetToDefaults()
    {
        foreach (var entry in _actions.Values)
        {
            entry.Bindings.Clear();
            entry.Bindings.AddRange(entry.Defaults);
        }
    }

    /// <summary>True while any binding of the action is held.</summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public bool IsDown(string name)
    {
        var entry = Get(name);
        return !Idle && AnyDown(entry, now: true);
    }

    /// <summary>True in the frame the action went down (none of its bindings was down the frame before).</summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public bool WasPressed(string name)
    {
        var entry = Get(name);
        return !Idle && AnyDown(entry, now: true) && !AnyDown(entry, now: false);
    }

    /// <summary>True in the frame the action came up.</summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public bool WasReleased(string name)
    {
        var entry = Get(name);
        return !Idle && !AnyDown(entry, now: true) && AnyDown(entry, now: false);
    }

    /// <summary>How strongly the action is held, 0 to 1: 1 for a held key or button, the stick's
    /// travel for an axis binding (the strongest binding wins).</summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public float Value(string name)
    {
        var entry = Get(name);
        if (Idle) return 0f;
        var strongest = 0f;
        foreach (var binding in entry.Bindings) strongest = MathF.Max(strongest, Strength(binding, now: true));
        return strongest;
    }

    /// <summary>-1 to 1 from a pair of actions: <c>Axis("left", "right")</c>.</summary>
    /// <exception cref="ArgumentException">No action has one of those names.</exception>
    public float Axis(string negative, string positive) => Value(positive) - Value(negative);

    /// <summary>A movement vector from four actions (Y down, as on screen), its length at most 1,
    /// so diagonals are not faster.</summary>
    /// <exception cref="ArgumentException">No action has one of those names.</exception>
    public Vector2 Vector(string left, string right, string up, string down)
    {
        var vector = new Vector2(Axis(left, right), Axis(up, down));
        var length = vector.Length();
        return length > 1f ? vector / length : vector;
    }

    /// <summary>
    /// "Press a key for Jump": the next key, mouse button or gamepad control of
    /// <paramref name="devices"/> pressed from the next frame on becomes a binding of the
    /// action. It replaces binding number <paramref name="slot"/> (past the end: it is
    /// added), or with -1 the action's first binding of the same device (keyboard and mouse
    /// alike, or gamepad), else it is added. Escape cancels. While it waits, and in the frame
    /// it takes the press, every action reads idle.
    /// </summary>
    /// <exception cref="ArgumentException">No action has that name.</exception>
    public void StartRebind(string name, int slot = -1, InputDevices devices = InputDevices.All)
    {
        Get(name);
        RebindingAction = name;
        _rebindSlot = slot;
        _rebindDevices = devices;
    }

    /// <summary>Stops waiting for a press; the bindings stay as they were.</summary>
    public void CancelRebind() => RebindingAction = null;

    /// <summary>
    /// Writes the bindings to <paramref name="file"/> (by default input.json in
    /// <see cref="Game.SaveFolder"/>) as JSON, replacing the file only once the new one is
    /// complete. Returns false and logs a warning when it cannot be written.
    /// </summary>
    public bool Save(string file = "input.json")
    {
        string? path = null;
        try
        {
            path = Resolve(file);
            var temporary = path + ".tmp";
            using (var stream = File.Create(temporary))
            using (var json = new Utf8JsonWriter(stream, new JsonWriterOptions { Indented = true }))
            {
                json.WriteStartObject();
                json.WriteNumber("version", FileVersion);
                json.WriteStartObject("actions");
                foreach (var name in _names)
                {
                    json.WriteStartArray(name);
                    foreach (var binding in _actions[name].Bindings) json.WriteStringValue(binding.ToString());
                    json.WriteEndArray();
                }
                json.WriteEndObject();
                json.WriteEndObject();
            }
            File.Move(temporary, path, overwrite: true);
            return true;
        }
        catch (Exception error) when (error is IOException or UnauthorizedAccessException or ArgumentException or NotSupportedException)
        {
            Log.Warn($"The input bindings could not be saved to {path ?? file}: {error.Message}");
            return false;
        }
    }

    /// <summary>
    /// Reads bindings written by <see cref="Save"/> for the actions defined now; actions the
    /// file does not name keep theirs, and names of actions not defined are skipped. Returns
    /// false when there is no such file (silently) or it cannot be read (with one warning
    /// naming the file and the fault; every binding then stays as it was).
    /// </summary>
    public bool Load(string file = "input.json")
    {
        string path;
        try
        {
            path = Resolve(file);
            if (!File.Exists(path)) return false;
        }
        catch (Exception error) when (error is IOException or UnauthorizedAccessException or ArgumentException or NotSupportedException)
        {
            Log.Warn($"The input bindings could not be loaded from {file}: {error.Message}");
            return false;
        }
        var read = new Dictionary<string, List<InputBinding>>(StringComparer.Ordinal);
        var skipped = new List<string>();
        try
        {
            var info = new FileInfo(path);
            if (info.Length > 1024 * 1024) throw new InvalidDataException("it is larger than 1 MiB");
            using var document = JsonDocument.Parse(File.ReadAllBytes(path));
            var root = document.RootElement;
            if (root.ValueKind != JsonValueKind.Object) throw new InvalidDataException("it does not hold a JSON object");
            if (!root.TryGetProperty("version", out var version) || version.ValueKind != JsonValueKind.Number)
            {
                throw new InvalidDataException("it has no \"version\"");
            }
            if (!version.TryGetInt32(out var number) || number != FileVersion)
            {
                throw new InvalidDataException($"it has version {version.GetRawText()}; this game reads version {FileVersion}");
            }
            if (!root.TryGetProperty("actions", out var actions) || actions.ValueKind != JsonValueKind.Object)
            {
                throw new InvalidDataException("it has no \"actions\" object");
            }
            foreach (var action in actions.EnumerateObject())
            {
                if (!_actions.ContainsKey(action.Name)) continue;
                if (action.Value.ValueKind != JsonValueKind.Array) throw new InvalidDataException($"\"{action.Name}\" is not a list");
                var bindings = new List<InputBinding>();
                foreach (var item in action.Value.EnumerateArray())
                {
                    var text = item.ValueKind == JsonValueKind.String ? item.GetString() : item.GetRawText();
                    if (InputBinding.TryParse(text, out var binding)) bindings.Add(binding);
                    else skipped.Add($"{action.Name}: {text}");
                }
                read[action.Name] = bindings;
            }
        }
        catch (Exception error) when (error is IOException or UnauthorizedAccessException or JsonException or InvalidDataException)
        {
            Log.Warn($"The input bindings in {path} could not be read ({error.Message}); the bindings stay as they were.");
            return false;
        }
        foreach (var (name, bindings) in read) SetBindings(name, bindings.ToArray());
        if (skipped.Count > 0) Log.Warn($"{path}: unknown bindings skipped: {string.Join(", ", skipped)}.");
        return true;
    }

    /// <summary>After the frame's input is in: a waiting rebinding looks for its press.</summary>
    internal void BeginFrame()
    {
        _swallowFrame = false;
        if (RebindingAction is not { } name) return;
        if (_input.WasPressed(Key.Escape))
        {
            RebindingAction = null;
            _swallowFrame = true;
            return;
        }
        if (!TryCapture(out var binding)) return;
        RebindingAction = null;
        _swallowFrame = true;
        Place(_actions[name].Bindings, binding);
    }

    private bool TryCapture(out InputBinding binding)
    {
        if ((_rebindDevices & InputDevices.Keyboard) != 0)
        {
            for (var code = 1; code < 256; code++)
            {
                binding = (Key)code;
                if (code != (int)Key.Escape && Down(binding, true) && !Down(binding, false)) return true;
            }
        }
        if ((_rebindDevices & InputDevices.Mouse) != 0)
        {
            for (var code = 0; code < 8; code++)
            {
                binding = (MouseButton)code;
                if (Down(binding, true) && !Down(binding, false)) return true;
            }
        }
        if ((_rebindDevices & InputDevices.Gamepad) != 0)
        {
            foreach (var button in PadButtons)
            {
                binding = button;
                if (Down(binding, true) && !Down(binding, false)) return true;
            }
            foreach (var axis in PadAxes)
            {
                for (var side = 0; side < 2; side++)
                {
                    binding = InputBinding.Axis(axis, side == 1);
                    if (Down(binding, true) && !Down(binding, false)) return true;
                }
            }
        }
        binding = default;
        return false;
    }

    private void Place(List<InputBinding> bindings, InputBinding binding)
    {
        bindings.Remove(binding);
        var slot = _rebindSlot;
        if (slot < 0) slot = bindings.FindIndex(other => IsPad(other) == IsPad(binding));
        if (slot < 0 || slot >= bindings.Count) bindings.Add(binding);
        else bindings[slot] = binding;
    }

    private static bool IsPad(InputBinding binding) => binding.Kind is BindingKind.GamepadButton or BindingKind.GamepadAxis;

    private string Resolve(string file)
    {
        ArgumentException.ThrowIfNullOrEmpty(file);
        if (Path.IsPathRooted(file)) return file;
        var folder = SaveFolder?.Invoke() ?? throw new InvalidOperationException("These actions belong to no game; give a full path.");
        return Path.Combine(folder, file);
    }

    private Entry Get(string name)
    {
        if (name is not null && _actions.TryGetValue(name, out var entry)) return entry;
        var known = _names.Count == 0 ? "none is defined" : "defined: " + string.Join(", ", _names);
        throw new ArgumentException($"There is no input action named \"{name}\" ({known}).", nameof(name));
    }

    private bool AnyDown(Entry entry, bool now)
    {
        foreach (var binding in entry.Bindings)
        {
            if (Down(binding, now)) return true;
        }
        return false;
    }

    private bool Down(InputBinding binding, bool now) => binding.Kind switch
    {
        BindingKind.Key => now ? _input.IsDown((Key)binding.Code) : _input.WasDown((Key)binding.Code),
        BindingKind.MouseButton => now ? _input.IsDown((MouseButton)binding.Code) : _input.WasDown((MouseButton)binding.Code),
        _ => Strength(binding, now) >= MathF.Max(AxisThreshold, 1e-3f),
    };

    private float Strength(InputBinding binding, bool now)
    {
        switch (binding.Kind)
        {
            case BindingKind.Key:
            case BindingKind.MouseButton:
                return Down(binding, now) ? 1f : 0f;
            case BindingKind.GamepadButton:
            case BindingKind.GamepadAxis:
                var strongest = 0f;
                for (var index = 0; index < Input.MaxGamepads; index++)
                {
                    if (GamepadIndex >= 0 && index != GamepadIndex) continue;
                    var state = now ? _input.Gamepad(index).Current : _input.Gamepad(index).Previous;
                    if (state.Connected) strongest = MathF.Max(strongest, PadStrength(state, binding));
                }
                return strongest;
            default:
                return 0f;
        }
    }

    private static float PadStrength(GamepadState state, InputBinding binding)
    {
        if (binding.Kind == BindingKind.GamepadButton) return state.Has((GamepadButton)binding.Code) ? 1f : 0f;
        var value = (GamepadAxis)binding.Code switch
        {
            GamepadAxis.LeftX => state.LeftStick.X,
            GamepadAxis.LeftY => state.LeftStick.Y,
            GamepadAxis.RightX => state.RightStick.X,
            GamepadAxis.RightY => state.RightStick.Y,
            GamepadAxis.LeftTrigger => state.LeftTrigger,
            GamepadAxis.RightTrigger => state.RightTrigger,
            _ => 0f,
        };
        if (binding.Negative) value = -value;
        return float.IsFinite(value) ? Math.Clamp(value, 0f, 1f) : 0f;
    }

    private sealed class Entry
    {
        public InputBinding[] Defaults = Array.Empty<InputBinding>();
        public readonly List<InputBinding> Bindings = new();
    }
}
