namespace Quorvane.ScriptHost;

/// <summary>
/// A game executable's arguments: the runtime's options, passed on as they are, and
/// the project folder, taken out so the game can read its settings from it.
/// </summary>
internal sealed record GameCommandLine(IReadOnlyList<string> Options, string? ProjectFolder, string? Error)
{
    // The runtime's options that take the next argument as their value.
    private static readonly HashSet<string> WithValue = new(StringComparer.Ordinal)
    {
        "--frames", "--screenshot", "--audio-capture", "--record", "--replay", "--compare",
        "--tolerance", "--seed", "--render-threads",
    };

    public static GameCommandLine Parse(IReadOnlyList<string> args)
    {
        var options = new List<string>();
        string? folder = null;
        var optionsEnded = false;
        for (var i = 0; i < args.Count; i++)
        {
            var argument = args[i];
            if (optionsEnded || !argument.StartsWith("--", StringComparison.Ordinal))
            {
                // As the runtime does: the first folder counts, later ones are ignored.
                folder ??= Path.GetFullPath(argument);
                continue;
            }
            var name = argument.Split('=', 2)[0];
            if (name == "--") optionsEnded = true;
            else if (name == "--host-pipes") return Refuse("--host-pipes is the game's own business; it cannot be given to it.");
            else if (name == "--watch") return Refuse("--watch reloads games the runtime starts; a game run as a program reloads with dotnet watch.");
            else
            {
                options.Add(argument);
                if (WithValue.Contains(argument) && i + 1 < args.Count) options.Add(args[++i]);
            }
        }
        return new GameCommandLine(options, folder, null);
    }

    private static GameCommandLine Refuse(string error) => new(Array.Empty<string>(), null, error);
}
