using System.Text.Json;

namespace Quorvane;

/// <summary>
/// What the engine's own parts need from project.json: the game's name (for the save
/// folder) and the logical frame size under a scale mode (for the UI). The runtime has
/// already checked the file and warned about it; anything missing or odd here is simply
/// left at its default.
/// </summary>
internal sealed record ProjectFile(string? Name, string? Title, int Width, int Height, string ScaleMode)
{
    public static ProjectFile Empty { get; } = new(null, null, 0, 0, "none");

    public static ProjectFile Read(string folder)
    {
        try
        {
            var path = Path.Combine(folder, "project.json");
            var info = new FileInfo(path);
            // The runtime refuses a bigger one anyway.
            if (!info.Exists || info.Length > 4 * 1024 * 1024) return Empty;
            using var document = JsonDocument.Parse(File.ReadAllBytes(path),
                new JsonDocumentOptions { AllowTrailingCommas = true, CommentHandling = JsonCommentHandling.Skip });
            if (document.RootElement.ValueKind != JsonValueKind.Object) return Empty;
            var root = document.RootElement;
            return new ProjectFile(Text(root, "name"), Text(root, "title"), Number(root, "width"), Number(root, "height"),
                Text(root, "scaleMode") ?? "none");
        }
        catch (Exception error) when (error is IOException or UnauthorizedAccessException or JsonException or ArgumentException
                                      or NotSupportedException)
        {
            return Empty;
        }
    }

    private static string? Text(JsonElement root, string key) =>
        root.TryGetProperty(key, out var value) && value.ValueKind == JsonValueKind.String ? value.GetString() : null;

    private static int Number(JsonElement root, string key) =>
        root.TryGetProperty(key, out var value) && value.ValueKind == JsonValueKind.Number && value.TryGetInt32(out var number)
            && number > 0 ? number : 0;
}

/// <summary>Where a game keeps its saves and settings, per user.</summary>
internal static class SaveFolders
{
    private static readonly HashSet<string> ReservedWindowsNames = new(StringComparer.OrdinalIgnoreCase)
    {
        "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
        "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    };

    /// <summary>
    /// A folder name made of <paramref name="name"/> that is valid on Windows and Linux alike:
    /// characters either forbids become "_", trailing dots and blanks go (Windows drops
    /// them), device names get a "_", and at most 64 characters are kept.
    /// </summary>
    public static string SafeName(string? name)
    {
        var text = (name ?? string.Empty).Trim();
        var chars = new System.Text.StringBuilder(text.Length);
        foreach (var c in text)
        {
            chars.Append(c < 32 || c == 127 || "<>:\"/\\|?*".Contains(c) ? '_' : c);
        }
        var safe = chars.ToString();
        if (safe.Length > 64) safe = safe[..64];
        safe = safe.TrimEnd('.', ' ').TrimStart(' ');
        if (safe.Length == 0 || safe.All(c => c == '.' || c == '_')) return "Game";
        var stem = safe.Split('.')[0];
        if (ReservedWindowsNames.Contains(stem)) safe = "_" + safe;
        return safe;
    }

    /// <summary>The base folder for per-user data: %APPDATA% on Windows; $XDG_DATA_HOME
    /// (when it is an absolute path) or ~/.local/share elsewhere.</summary>
    public static string BaseFolder(bool windows, Func<string, string?> environment, string appData, string home)
    {
        if (windows) return appData;
        var xdg = environment("XDG_DATA_HOME");
        if (!string.IsNullOrEmpty(xdg) && Path.IsPathRooted(xdg)) return xdg;
        return Path.Combine(home, ".local", "share");
    }

    public static string ForThisMachine(string gameName) =>
        Path.Combine(BaseFolder(OperatingSystem.IsWindows(), Environment.GetEnvironmentVariable,
            Environment.GetFolderPath(Environment.SpecialFolder.ApplicationData),
            Environment.GetFolderPath(Environment.SpecialFolder.UserProfile)), SafeName(gameName));
}
