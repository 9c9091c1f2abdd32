namespace Quorvane.Wire;

/// <summary>Messages for the runtime's console, one line per line of text so none breaks the framing.</summary>
internal static class MessageLines
{
    /// <summary>"LOG|level|text": the game's and the host's log.</summary>
    public static void Log(LineWriter lines, string level, string? message) =>
        lines.Text(Tags.Log + "|" + level + "|", message);

    /// <summary>"ERROR|text": a fault of the host or of a line the runtime sent.</summary>
    public static void Error(LineWriter lines, string? message) => lines.Text(Tags.Error + "|", message);
}
