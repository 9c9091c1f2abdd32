using System.Globalization;
using System.Text.Json;

namespace Quorvane.ScriptHost;

/// <summary>
/// The few project.json values the game itself is started with when it runs as its own
/// host, read by the runtime's rules: a key of the wrong shape counts as absent, and
/// "fixedPhysicsFps" above 0 decides the fixed step over "fixedDeltaTime". A file that
/// cannot be read gives the defaults: the runtime reports it and ends the run.
/// </summary>
internal static class ProjectSettings
{
    public static GameSettings Read(string folder)
    {
        var startScene = string.Empty;
        var fixedDeltaTime = 1f / 60f;
        float x = 0f, y = 0f;
        try
        {
            using var document = JsonDocument.Parse(File.ReadAllBytes(Path.Combine(folder, "project.json")),
                new JsonDocumentOptions { CommentHandling = JsonCommentHandling.Skip, AllowTrailingCommas = true });
            var root = document.RootElement;
            if (root.ValueKind == JsonValueKind.Object)
            {
                if (root.TryGetProperty("startScene", out var scene) && scene.ValueKind == JsonValueKind.String) startScene = scene.GetString()!;
                var fps = Integer(root, "fixedPhysicsFps") ?? 60;
                if (fps > 0) fixedDeltaTime = 1f / fps;
                else fixedDeltaTime = Number(root, "fixedDeltaTime") ?? fixedDeltaTime;
                x = Number(root, "x") ?? 0f;
                y = Number(root, "y") ?? 0f;
            }
        }
        catch (Exception error) when (error is IOException or UnauthorizedAccessException or JsonException)
        {
        }
        // The runtime gives the folder in this form; the game sees the same.
        return new GameSettings(folder, startScene, fixedDeltaTime, x, y);
    }

    private static float? Number(JsonElement root, string key) =>
        root.TryGetProperty(key, out var value) && value.ValueKind == JsonValueKind.Number &&
        float.TryParse(value.GetRawText(), NumberStyles.Float, CultureInfo.InvariantCulture, out var number)
            ? number
            : null;

    private static int? Integer(JsonElement root, string key) =>
        root.TryGetProperty(key, out var value) && value.ValueKind == JsonValueKind.Number && value.TryGetInt32(out var number)
            ? number
            : null;
}
