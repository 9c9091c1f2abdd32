namespace Quorvane;

/// <summary>What kind of control an <see cref="InputBinding"/> names.</summary>
public enum BindingKind
{
    /// <summary>Nothing: never down.</summary>
    None,
    /// <summary>A keyboard key.</summary>
    Key,
    /// <summary>A mouse button.</summary>
    MouseButton,
    /// <summary>A gamepad button.</summary>
    GamepadButton,
    /// <summary>One direction of a gamepad stick axis, or a trigger.</summary>
    GamepadAxis,
}

/// <summary>The analog controls of a gamepad.</summary>
public enum GamepadAxis
{
    /// <summary>Left stick, negative left, positive right.</summary>
    LeftX,
    /// <summary>Left stick, negative up, positive down.</summary>
    LeftY,
    /// <summary>Right stick, negative left, positive right.</summary>
    RightX,
    /// <summary>Right stick, negative up, positive down.</summary>
    RightY,
    /// <summary>Left trigger, 0 to 1 (only its positive direction moves).</summary>
    LeftTrigger,
    /// <summary>Right trigger, 0 to 1.</summary>
    RightTrigger,
}

/// <summary>Which devices a rebinding listens to.</summary>
[Flags]
public enum InputDevices
{
    /// <summary>Keys.</summary>
    Keyboard = 1,
    /// <summary>Mouse buttons.</summary>
    Mouse = 2,
    /// <summary>Gamepad buttons, sticks and triggers.</summary>
    Gamepad = 4,
    /// <summary>Everything.</summary>
    All = Keyboard | Mouse | Gamepad,
}

/// <summary>
/// One control an input action listens to. Keys, mouse buttons and gamepad buttons turn
/// into bindings by themselves (<c>Input.Actions.Define("jump", Key.Space, GamepadButton.A)</c>);
/// a stick direction is <see cref="Axis"/>. Written as text ("Key:Space", "Mouse:Left",
/// "Pad:A", "Axis:LeftX-") in saved settings.
/// </summary>
/// <param name="Kind">The kind of control.</param>
/// <param name="Code">The <see cref="Quorvane.Key"/>, <see cref="Quorvane.MouseButton"/>,
/// <see cref="Quorvane.GamepadButton"/> or <see cref="Quorvane.GamepadAxis"/> value.</param>
/// <param name="Negative">For an axis: the negative direction (left, up).</param>
public readonly record struct InputBinding(BindingKind Kind, int Code, bool Negative = false)
{
    /// <summary>A key.</summary>
    public static implicit operator InputBinding(Key key) => new(BindingKind.Key, (int)key);
    /// <summary>A mouse button.</summary>
    public static implicit operator InputBinding(MouseButton button) => new(BindingKind.MouseButton, (int)button);
    /// <summary>A gamepad button.</summary>
    public static implicit operator InputBinding(GamepadButton button) => new(BindingKind.GamepadButton, (int)button);

    /// <summary>One direction of a stick axis (or a trigger, whose direction is positive).</summary>
    public static InputBinding Axis(GamepadAxis axis, bool negative = false) => new(BindingKind.GamepadAxis, (int)axis, negative);

    /// <summary>The text form: "Key:Space", "Mouse:Left", "Pad:A", "Axis:LeftX+" or "Axis:LeftX-".</summary>
    public override string ToString() => Kind switch
    {
        BindingKind.Key => "Key:" + NameOf((Key)Code),
        BindingKind.MouseButton => "Mouse:" + NameOf((MouseButton)Code),
        BindingKind.GamepadButton => "Pad:" + NameOf((GamepadButton)Code),
        BindingKind.GamepadAxis => "Axis:" + NameOf((GamepadAxis)Code) + (Negative ? "-" : "+"),
        _ => "None",
    };

    /// <summary>A short name for menus: "Space", "Mouse Left", "Pad A", "Pad LeftX-".</summary>
    public string DisplayName => Kind switch
    {
        BindingKind.Key => NameOf((Key)Code),
        BindingKind.MouseButton => "Mouse " + NameOf((MouseButton)Code),
        BindingKind.GamepadButton => "Pad " + NameOf((GamepadButton)Code),
        BindingKind.GamepadAxis => "Pad " + NameOf((GamepadAxis)Code) + (Negative ? "-" : "+"),
        _ => "None",
    };

    /// <summary>Reads the text form; false for anything else (unknown names, numbers out of range).</summary>
    public static bool TryParse(string? text, out InputBinding binding)
    {
        binding = default;
        if (string.IsNullOrEmpty(text)) return false;
        var colon = text.IndexOf(':');
        if (colon <= 0) return false;
        var kind = text[..colon];
        var name = text[(colon + 1)..];
        switch (kind)
        {
            case "Key" when TryName(name, out Key key):
                binding = key;
                return true;
            case "Mouse" when TryName(name, out MouseButton button):
                binding = button;
                return true;
            case "Pad" when TryName(name, out GamepadButton pad):
                binding = pad;
                return true;
            case "Axis" when name.Length > 1 && (name[^1] == '+' || name[^1] == '-') && TryName(name[..^1], out GamepadAxis axis):
                binding = Axis(axis, name[^1] == '-');
                return true;
            default:
                return false;
        }
    }

    // Only named members count: "Key:65" is not a binding, and neither is a value no enum member has.
    private static bool TryName<T>(string name, out T value) where T : struct, Enum
    {
        value = default;
        // Enum.TryParse also takes numbers and "A, B" lists, which are no names.
        return name.Length > 0 && char.IsLetter(name[0]) && name.All(char.IsAsciiLetterOrDigit)
            && Enum.TryParse(name, ignoreCase: false, out value) && Enum.IsDefined(value);
    }

    private static string NameOf<T>(T value) where T : struct, Enum => Enum.IsDefined(value) ? value.ToString() : "?";
}
