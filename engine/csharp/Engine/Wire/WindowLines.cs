namespace Quorvane.Wire;

/// <summary>The window requests the game made this frame, each once ("draw" extension).</summary>
internal static class WindowLines
{
    public static void Write(LineWriter lines, string? title, bool? fullscreen, bool? cursor, bool? shortcut)
    {
        if (title is not null) lines.Begin(Tags.XTitle).EscapedTail(title).End();
        if (fullscreen is { } f) lines.Begin(Tags.XFullscreen).Field(f ? 1 : 0).End();
        if (cursor is { } c) lines.Begin(Tags.XCursor).Field(c ? 1 : 0).End();
        if (shortcut is { } s) lines.Begin(Tags.XFullscreenToggle).Field(s ? 1 : 0).End();
    }
}
