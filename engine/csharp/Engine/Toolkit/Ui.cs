using System.Numerics;

namespace Quorvane;

/// <summary>Fonts, colours and sizes of <see cref="Ui"/>.</summary>
public sealed class UiTheme
{
    /// <summary>A .ttf or .otf path relative to the project folder; null for the default font.</summary>
    public string? Font { get; set; }
    /// <summary>Text size in pixels.</summary>
    public float FontSize { get; set; } = 22f;
    /// <summary>Size of panel titles in pixels.</summary>
    public float TitleSize { get; set; } = 34f;
    /// <summary>Height of a widget row in pixels.</summary>
    public float RowHeight { get; set; } = 40f;
    /// <summary>Room between a panel's edge and its widgets.</summary>
    public float Padding { get; set; } = 16f;
    /// <summary>Room between widgets.</summary>
    public float Spacing { get; set; } = 8f;
    /// <summary>Width of the focus outline.</summary>
    public float FocusWidth { get; set; } = 3f;
    /// <summary>Text.</summary>
    public Color Text { get; set; } = Color.White;
    /// <summary>Panel titles.</summary>
    public Color Title { get; set; } = new(255, 215, 64);
    /// <summary>Panel background.</summary>
    public Color Panel { get; set; } = new(16, 20, 36, 225);
    /// <summary>Buttons, slider tracks, toggle boxes, list rows.</summary>
    public Color Widget { get; set; } = new(52, 60, 96);
    /// <summary>A widget under the mouse or with the focus.</summary>
    public Color WidgetHot { get; set; } = new(72, 84, 132);
    /// <summary>A pressed button, slider fill, a ticked toggle, the selected list row.</summary>
    public Color Accent { get; set; } = new(64, 160, 255);
    /// <summary>The focus outline.</summary>
    public Color Focus { get; set; } = new(255, 215, 64);
    /// <summary>Text field background.</summary>
    public Color Field { get; set; } = new(8, 10, 18);
}

/// <summary>
/// Immediate-mode widgets for menus and HUDs, drawn through <see cref="Graphics.Screen"/>
/// on <see cref="Layer"/>: call them every frame they should show (from Update or Draw)
/// and they return true in the frame they were used. <c>if (Ui.Button("Resume")) Resume();</c>
/// <para>The mouse clicks and drags; the keyboard (arrows, Tab, Enter, Space, Backspace) and
/// gamepads (d-pad or left stick, A) move a visible focus from widget to widget in call
/// order and use the focused one. Positions are window pixels of the frame the game draws,
/// which under every scale mode is the logical width x height (<see cref="ScreenSize"/>).
/// Steady frames allocate nothing.</para>
/// </summary>
public sealed class Ui
{
    private const float RepeatDelay = 0.4f;
    private const float RepeatInterval = 0.08f;
    private const float LabelShare = 0.42f;

    private readonly Game _game;
    private ScreenGraphics? _screen;
    private int _next;          // widgets numbered this frame
    private int _lastCount;     // and last frame
    private int _pressed = -1;  // the widget the mouse button went down on
    private int _move;          // focus steps asked for this frame: -1, 0, 1
    private int _adjust;        // left/right this frame
    private bool _activate;
    private bool _backspace;
    private bool _mouseMoved;
    private Vector2 _lastMouse;
    // Per direction (up, down, left, right, backspace): down last frame, and seconds held.
    private readonly bool[] _wasDown = new bool[5];
    private readonly float[] _held = new float[5];
    // What had the focus last frame: lists take up/down themselves, text fields take Space.
    private WidgetKind _focusKind;
    private int _focusListSelected;
    private int _focusListCount;
    private int _listMove;
    private RectF _area;
    private float _cursorY;
    private int _rowColumns;
    private int _rowIndex;
    private float _rowY;
    private int[] _scroll = new int[8];

    internal Ui(Game game) => _game = game;

    /// <summary>Fonts, colours and sizes.</summary>
    public UiTheme Theme { get; set; } = new();

    /// <summary>The screen layer the widgets are drawn on (default 1000, above most HUDs).</summary>
    public int Layer { get; set; } = 1000;

    /// <summary>The widget with the focus, by its number in call order (0 is the first).</summary>
    public int FocusIndex { get; set; }

    /// <summary>The size of the frame in window pixels: project.json's width x height under a
    /// scale mode, otherwise the window's client area.</summary>
    public Vector2 ScreenSize
    {
        get
        {
            var project = _game.Project;
            if (project.ScaleMode is "letterbox" or "integer" or "stretch" && project.Width > 0 && project.Height > 0)
            {
                return new Vector2(project.Width, project.Height);
            }
            var window = _game.Window.Size;
            if (window.X > 0 && window.Y > 0) return window;
            if (project.Width > 0 && project.Height > 0) return new Vector2(project.Width, project.Height);
            return new Vector2(_game.Camera.ViewWidth, _game.Camera.ViewHeight);
        }
    }

    /// <summary>A rectangle of the given size in the middle of the screen.</summary>
    public RectF Centered(float width, float height)
    {
        var size = ScreenSize;
        return new RectF(MathF.Round((size.X - width) / 2f), MathF.Round((size.Y - height) / 2f), width, height);
    }

    /// <summary>Starts a panel: its background, an optional title, and the area the following widgets fill top to bottom.</summary>
    public void BeginPanel(RectF area, string? title = null)
    {
        var theme = Theme;
        Screen.FillRect(area, theme.Panel, Layer);
        _area = new RectF(area.X + theme.Padding, area.Y + theme.Padding, MathF.Max(0f, area.Width - 2f * theme.Padding),
            MathF.Max(0f, area.Height - 2f * theme.Padding));
        _cursorY = _area.Y;
        if (string.IsNullOrEmpty(title)) return;
        Screen.DrawText(title, _area.X + _area.Width / 2f, _cursorY, theme.TitleSize, theme.Title, TextAlign.Center, theme.Font, Layer);
        _cursorY += theme.TitleSize + theme.Spacing * 2f;
    }

    /// <summary>A panel of the given size in the middle of the screen.</summary>
    public void BeginPanel(float width, float height, string? title = null) => BeginPanel(Centered(width, height), title);

    /// <summary>Ends the panel; widgets after it fill the whole screen again.</summary>
    public void EndPanel()
    {
        EndRow();
        ResetArea();
    }

    /// <summary>Leaves <paramref name="pixels"/> of room before the next widget.</summary>
    public void Space(float pixels)
    {
        EndRow();
        _cursorY += pixels;
    }

    /// <summary>The next <paramref name="columns"/> widgets share one row, side by side.</summary>
    public void BeginRow(int columns)
    {
        EndRow();
        _rowColumns = Math.Max(1, columns);
        _rowIndex = 0;
        _rowY = _cursorY;
    }

    /// <summary>Ends a row early (a new row, panel or space ends it too).</summary>
    public void EndRow()
    {
        if (_rowColumns == 0) return;
        _rowColumns = 0;
        // A row that was filled has moved the cursor below itself already.
        _cursorY = _rowIndex == 0 ? _rowY : _rowY + Theme.RowHeight + Theme.Spacing;
    }

    /// <summary>A line of text.</summary>
    public void Label(string text, TextAlign align = TextAlign.Left)
    {
        var rect = NextRect(Theme.RowHeight);
        var x = align switch { TextAlign.Center => rect.X + rect.Width / 2f, TextAlign.Right => rect.Right, _ => rect.X };
        DrawText(text, x, rect, Theme.Text, align);
    }

    /// <summary>A button; true in the frame it is clicked or activated (Enter, Space, gamepad A).</summary>
    public bool Button(string label)
    {
        var id = Take(out var rect, out var focused, out var hovered, out var clicked);
        var theme = Theme;
        var pressedNow = _pressed == id && Input.IsDown(MouseButton.Left);
        Screen.FillRect(rect, pressedNow ? theme.Accent : focused || hovered ? theme.WidgetHot : theme.Widget, Layer);
        DrawText(label, rect.X + rect.Width / 2f, rect, theme.Text, TextAlign.Center);
        if (focused) DrawFocus(rect);
        return clicked || (focused && _activate);
    }

    /// <summary>A check box with a label; flips <paramref name="value"/> when used and returns true then.</summary>
    public bool Toggle(string label, ref bool value)
    {
        Take(out var rect, out var focused, out var hovered, out var clicked);
        var theme = Theme;
        var changed = clicked || (focused && (_activate || _adjust != 0));
        if (changed) value = !value;
        var side = MathF.Min(rect.Height - 8f, 28f);
        var box = new RectF(rect.X + 6f, rect.Y + (rect.Height - side) / 2f, side, side);
        if (focused || hovered) Screen.FillRect(rect, theme.Widget, Layer);
        Screen.FillRect(box, focused || hovered ? theme.WidgetHot : theme.Field, Layer);
        if (value) Screen.FillRect(Inset(box, side / 5f), theme.Accent, Layer);
        DrawText(label, box.Right + 12f, rect, theme.Text, TextAlign.Left);
        if (focused) DrawFocus(rect);
        return changed;
    }

    /// <summary>
    /// A slider for <paramref name="value"/> between <paramref name="min"/> and <paramref name="max"/>:
    /// dragged with the mouse, moved by left/right in steps of <paramref name="step"/> (0: a
    /// twentieth of the range). Returns true when the value changed.
    /// </summary>
    public bool Slider(string label, ref float value, float min, float max, float step = 0f)
    {
        var id = Take(out var rect, out var focused, out var hovered, out _);
        var theme = Theme;
        if (!(max > min)) max = min;
        var old = value;
        var clamped = float.IsNaN(value) ? min : Math.Clamp(value, min, max);
        var track = ControlRect(rect, label);
        var inner = Inset(track, 4f);
        if (_pressed == id && Input.IsDown(MouseButton.Left) && inner.Width > 0f)
        {
            var share = Math.Clamp((Input.MousePosition.X - inner.X) / inner.Width, 0f, 1f);
            clamped = min + share * (max - min);
            if (step > 0f) clamped = Math.Clamp(min + MathF.Round((clamped - min) / step) * step, min, max);
        }
        if (focused && _adjust != 0)
        {
            var amount = step > 0f ? step : (max - min) / 20f;
            clamped = Math.Clamp(clamped + _adjust * amount, min, max);
        }
        value = clamped;
        DrawText(label, rect.X, rect, theme.Text, TextAlign.Left);
        Screen.FillRect(track, focused || hovered ? theme.WidgetHot : theme.Widget, Layer);
        var fill = max > min ? (clamped - min) / (max - min) : 0f;
        Screen.FillRect(inner with { Width = MathF.Round(inner.Width * fill) }, theme.Accent, Layer);
        if (focused) DrawFocus(track);
        return value != old;
    }

    /// <summary>
    /// A one-line text entry: with the focus it takes what is typed (<see cref="Input.TextTyped"/>,
    /// so keyboard layouts work) up to <paramref name="maxLength"/> characters, and Backspace
    /// removes the last one. Returns true when the text changed.
    /// </summary>
    public bool TextField(string label, ref string text, int maxLength = 32)
    {
        text ??= string.Empty;
        Take(out var rect, out var focused, out var hovered, out _, WidgetKind.TextField);
        var theme = Theme;
        var old = text;
        if (focused && !Blocked)
        {
            var typed = Input.TextTyped;
            if (typed.Length > 0) text = Append(text, typed, maxLength);
            if (_backspace && text.Length > 0)
            {
                var cut = text.Length - (text.Length >= 2 && char.IsSurrogatePair(text[^2], text[^1]) ? 2 : 1);
                text = text[..cut];
            }
        }
        var field = ControlRect(rect, label);
        DrawText(label, rect.X, rect, theme.Text, TextAlign.Left);
        Screen.FillRect(field, focused || hovered ? theme.WidgetHot : theme.Widget, Layer);
        var inner = Inset(field, 3f);
        Screen.FillRect(inner, theme.Field, Layer);
        DrawText(text, inner.X + 6f, inner, theme.Text, TextAlign.Left);
        if (focused)
        {
            // The caret blinks by frame, so a screenshot of a given frame is always the same.
            if (_game.FrameNumber / 30 % 2 == 0)
            {
                var width = text.Length == 0 ? 0f : Screen.MeasureText(text, theme.FontSize, theme.Font).X;
                var height = theme.FontSize;
                Screen.FillRect(new RectF(MathF.Round(inner.X + 7f + width), inner.Y + (inner.Height - height) / 2f, 2f, height),
                    theme.Text, Layer);
            }
            DrawFocus(field);
        }
        return !ReferenceEquals(old, text) && old != text;
    }

    /// <summary>
    /// A list of <paramref name="items"/> of which <paramref name="selected"/> is highlighted,
    /// <paramref name="visibleRows"/> rows tall (it scrolls to keep the selection in view).
    /// With the focus, up and down move the selection (and leave the list at its ends); a click
    /// picks a row; the wheel scrolls. Returns true when the selection changed.
    /// </summary>
    public bool List(IReadOnlyList<string> items, ref int selected, int visibleRows = 5)
    {
        ArgumentNullException.ThrowIfNull(items);
        var theme = Theme;
        visibleRows = Math.Max(1, visibleRows);
        var rowHeight = theme.RowHeight * 0.8f;
        var id = Take(out var rect, out var focused, out var hovered, out _, WidgetKind.List, visibleRows * rowHeight);
        var old = selected;
        var count = items.Count;
        selected = count == 0 ? -1 : Math.Clamp(selected, 0, count - 1);
        if (id >= _scroll.Length) Array.Resize(ref _scroll, Math.Max(id + 1, _scroll.Length * 2));
        ref var scroll = ref _scroll[id];
        if (hovered && Input.MouseWheel.Y != 0f) scroll -= Math.Sign(Input.MouseWheel.Y);
        if (hovered && Input.WasPressed(MouseButton.Left) && count > 0 && !Blocked)
        {
            var row = (int)((Input.MousePosition.Y - rect.Y) / rowHeight) + scroll;
            if (row >= 0 && row < count) selected = row;
        }
        if (focused && count > 0 && _listMove != 0) selected = Math.Clamp(selected + _listMove, 0, count - 1);
        if (selected != old && selected >= 0) scroll = Math.Clamp(scroll, selected - visibleRows + 1, selected);
        if (focused)
        {
            _focusListSelected = selected;
            _focusListCount = count;
        }
        scroll = Math.Clamp(scroll, 0, Math.Max(0, count - visibleRows));
        Screen.FillRect(rect, focused || hovered ? theme.WidgetHot : theme.Widget, Layer);
        for (var i = 0; i < visibleRows && scroll + i < count; i++)
        {
            var row = new RectF(rect.X, rect.Y + i * rowHeight, rect.Width, rowHeight);
            if (scroll + i == selected) Screen.FillRect(Inset(row, 2f), theme.Accent, Layer);
            DrawText(items[scroll + i], row.X + 10f, row, theme.Text, TextAlign.Left);
        }
        if (focused) DrawFocus(rect);
        return selected != old;
    }

    /// <summary>Starts a frame: reads the frame's navigation input once for every widget of the frame.</summary>
    internal void BeginFrame(ScreenGraphics? screen, float deltaTime)
    {
        _screen = screen;
        _lastCount = _next;
        _next = 0;
        _rowColumns = 0;
        ResetArea();
        var input = Input;
        _mouseMoved = input.MousePosition != _lastMouse;
        _lastMouse = input.MousePosition;
        // A new press belongs to the widget it lands on, if any; none once released.
        if (input.WasPressed(MouseButton.Left) || (!input.IsDown(MouseButton.Left) && !input.WasReleased(MouseButton.Left))) _pressed = -1;
        _move = _adjust = _listMove = 0;
        _activate = _backspace = false;
        var dt = float.IsFinite(deltaTime) && deltaTime > 0f ? deltaTime : 0f;
        var up = Repeat(0, input.IsDown(Key.Up) || Pad(GamepadButton.DPadUp) || Stick(false, -1), dt);
        var down = Repeat(1, input.IsDown(Key.Down) || Pad(GamepadButton.DPadDown) || Stick(false, 1), dt);
        var left = Repeat(2, input.IsDown(Key.Left) || Pad(GamepadButton.DPadLeft) || Stick(true, -1), dt);
        var right = Repeat(3, input.IsDown(Key.Right) || Pad(GamepadButton.DPadRight) || Stick(true, 1), dt);
        _backspace = Repeat(4, input.IsDown(Key.Backspace), dt);
        var focusKind = _focusKind;
        _focusKind = WidgetKind.None;
        if (_lastCount == 0) FocusIndex = 0;   // a menu that reappears starts at its top
        if (Blocked || _lastCount == 0) return;
        var tab = input.WasPressed(Key.Tab);
        var vertical = (down ? 1 : 0) - (up ? 1 : 0);
        _adjust = (right ? 1 : 0) - (left ? 1 : 0);
        // A focused list moves its own selection until it reaches an end; then the focus moves on.
        if (!tab && focusKind == WidgetKind.List && vertical != 0
            && (vertical < 0 ? _focusListSelected > 0 : _focusListSelected < _focusListCount - 1))
        {
            _listMove = vertical;
        }
        else
        {
            _move = tab ? (input.IsDown(Key.Shift) ? -1 : 1) : vertical;
        }
        if (_move != 0) FocusIndex = Wrap(Math.Clamp(FocusIndex, 0, _lastCount - 1) + _move, _lastCount);
        _activate = input.WasPressed(Key.Enter) || (focusKind != WidgetKind.TextField && input.WasPressed(Key.Space))
            || PadPressed(GamepadButton.A);
    }

    private enum WidgetKind { None, Other, TextField, List }

    private Input Input => _game.Input;

    private ScreenGraphics Screen => _screen ?? throw new InvalidOperationException("The UI draws while the game runs (Update or Draw).");

    // While a rebinding waits for its press, or takes it, that press is not the UI's.
    private bool Blocked => Input.Actions.IsRebinding || Input.Actions.RebindEndedThisFrame;

    private int Take(out RectF rect, out bool focused, out bool hovered, out bool clicked, WidgetKind kind = WidgetKind.Other,
        float height = 0f)
    {
        var id = _next++;
        rect = NextRect(height > 0f ? height : Theme.RowHeight);
        var input = Input;
        hovered = !Blocked && rect.Contains(input.MousePosition);
        if (hovered && (_mouseMoved || input.WasPressed(MouseButton.Left))) FocusIndex = id;
        if (hovered && input.WasPressed(MouseButton.Left)) _pressed = id;
        clicked = hovered && _pressed == id && input.WasReleased(MouseButton.Left);
        focused = id == FocusIndex;
        if (focused) _focusKind = kind;
        return id;
    }

    private RectF NextRect(float height)
    {
        var theme = Theme;
        if (_rowColumns > 0)
        {
            var width = (_area.Width - theme.Spacing * (_rowColumns - 1)) / _rowColumns;
            var x = _area.X + _rowIndex * (width + theme.Spacing);
            if (++_rowIndex >= _rowColumns)
            {
                _rowIndex = 0;
                var rowRect = new RectF(x, _rowY, width, theme.RowHeight);
                _rowY += theme.RowHeight + theme.Spacing;
                _cursorY = _rowY;
                return rowRect;
            }
            return new RectF(x, _rowY, width, theme.RowHeight);
        }
        var rect = new RectF(_area.X, _cursorY, _area.Width, height);
        _cursorY += height + theme.Spacing;
        return rect;
    }

    private void ResetArea()
    {
        var size = ScreenSize;
        var padding = Theme.Padding;
        _area = new RectF(padding, padding, MathF.Max(0f, size.X - 2f * padding), MathF.Max(0f, size.Y - 2f * padding));
        _cursorY = _area.Y;
    }

    private RectF ControlRect(RectF rect, string label) =>
        string.IsNullOrEmpty(label) ? rect : new RectF(rect.X + rect.Width * LabelShare, rect.Y, rect.Width * (1f - LabelShare), rect.Height);

    private void DrawText(string text, float x, RectF rect, Color color, TextAlign align)
    {
        if (string.IsNullOrEmpty(text)) return;
        var size = Theme.FontSize;
        Screen.DrawText(text, MathF.Round(x), MathF.Round(rect.Y + (rect.Height - size) / 2f), size, color, align, Theme.Font, Layer);
    }

    private void DrawFocus(RectF rect)
    {
        var w = Theme.FocusWidth;
        if (!(w > 0f)) return;
        var outer = new RectF(rect.X - w, rect.Y - w, rect.Width + 2f * w, rect.Height + 2f * w);
        var color = Theme.Focus;
        Screen.FillRect(new RectF(outer.X, outer.Y, outer.Width, w), color, Layer);
        Screen.FillRect(new RectF(outer.X, outer.Bottom - w, outer.Width, w), color, Layer);
        Screen.FillRect(new RectF(outer.X, rect.Y, w, rect.Height), color, Layer);
        Screen.FillRect(new RectF(rect.Right, rect.Y, w, rect.Height), color, Layer);
    }

    private static RectF Inset(RectF rect, float by) =>
        new(rect.X + by, rect.Y + by, MathF.Max(0f, rect.Width - 2f * by), MathF.Max(0f, rect.Height - 2f * by));

    private static int Wrap(int value, int count) => ((value % count) + count) % count;

    private static string Append(string text, string typed, int maxLength)
    {
        var room = maxLength - text.Length;
        if (room <= 0) return text;
        Span<char> kept = stackalloc char[Math.Min(typed.Length, 256)];
        var n = 0;
        foreach (var c in typed)
        {
            if (n >= kept.Length || n >= room) break;
            if (char.IsControl(c)) continue;
            kept[n++] = c;
        }
        // A pair cut in half would be a broken character.
        if (n > 0 && char.IsHighSurrogate(kept[n - 1])) n--;
        return n == 0 ? text : string.Concat(text.AsSpan(), kept[..n]);
    }

    // True on the press, then after a delay once per interval while held.
    private bool Repeat(int slot, bool down, float dt)
    {
        var was = _wasDown[slot];
        _wasDown[slot] = down;
        if (!down) return false;
        if (!was)
        {
            _held[slot] = 0f;
            return true;
        }
        var before = _held[slot];
        var after = before + dt;
        _held[slot] = after;
        if (after < RepeatDelay) return false;
        if (before < RepeatDelay) return true;
        return MathF.Floor((after - RepeatDelay) / RepeatInterval) > MathF.Floor((before - RepeatDelay) / RepeatInterval);
    }

    private bool Pad(GamepadButton button)
    {
        for (var i = 0; i < Input.MaxGamepads; i++)
        {
            if (Input.Gamepad(i).IsDown(button)) return true;
        }
        return false;
    }

    private bool PadPressed(GamepadButton button)
    {
        for (var i = 0; i < Input.MaxGamepads; i++)
        {
            if (Input.Gamepad(i).WasPressed(button)) return true;
        }
        return false;
    }

    private bool Stick(bool horizontal, int sign)
    {
        for (var i = 0; i < Input.MaxGamepads; i++)
        {
            var stick = Input.Gamepad(i).LeftStick;
            var value = horizontal ? stick.X : stick.Y;
            if (value * sign >= 0.5f) return true;
        }
        return false;
    }
}
