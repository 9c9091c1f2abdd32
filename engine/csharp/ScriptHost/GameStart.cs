using Quorvane.Wire;

namespace Quorvane.ScriptHost;

/// <summary>
/// What both ways of starting a game share once the game object exists: the runner,
/// and the check that the configured start scene is one the game registered.
/// </summary>
internal static class GameStart
{
    public static GameRunner CreateRunner(Game game, GameSettings settings)
    {
        var runner = new GameRunner(game, settings);
        if (!string.IsNullOrEmpty(settings.StartScene) && !game.HasScene(settings.StartScene))
        {
            var known = game.SceneNames.Count == 0 ? "the game registers none" : "known scenes: " + string.Join(", ", game.SceneNames);
            throw new GameLoadException($"The start scene \"{settings.StartScene}\" does not exist ({known}).");
        }
        return runner;
    }

    /// <summary>One ERROR line, for a host that cannot go on: the runtime shows it and ends.</summary>
    public static void Fatal(Stream output, string message)
    {
        var lines = new LineWriter();
        MessageLines.Error(lines, message);
        lines.FlushTo(output);
    }

    /// <summary>What the game prints becomes log lines, never half a protocol line.</summary>
    public static void RedirectConsole()
    {
        Console.SetOut(new ConsoleRedirect(Log.Info));
        Console.SetError(new ConsoleRedirect(Log.Error));
    }
}
