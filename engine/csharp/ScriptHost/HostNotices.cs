using System.Diagnostics;
using System.Reflection.Metadata;
using Quorvane.Wire;

[assembly: MetadataUpdateHandler(typeof(Quorvane.ScriptHost.CodeUpdates))]

namespace Quorvane.ScriptHost;

/// <summary>
/// What the host tells the runtime of itself between frames: that a debugger was
/// attached or detached ("XDEBUGGER|1" / "|0", so a breakpoint is taken for a pause,
/// not a hang), and the edits .NET hot reload applied to the running game.
/// </summary>
internal sealed class HostNotices
{
    private bool _debuggerAnnounced;

    /// <summary>
    /// Adds the notices due now; true when one must reach the runtime before the game's
    /// code runs (a breakpoint may stop this process in the very next call).
    /// </summary>
    public bool Write(LineWriter lines)
    {
        var urgent = false;
        var attached = Debugger.IsAttached;
        if (attached != _debuggerAnnounced)
        {
            _debuggerAnnounced = attached;
            lines.Raw(Tags.XDebugger + (attached ? "|1" : "|0"));
            urgent = true;
        }
        if (CodeUpdates.Take() is { } updated) Log.Info($"Hot reload applied an edit to {updated}.");
        return urgent;
    }
}

/// <summary>
/// Called by .NET hot reload (dotnet watch, a debugger's apply-changes) on its own
/// thread after it changed the game's code. The engine keeps no reflection of game
/// types that an edit could make stale, so clearing is only noting what changed; the
/// frame loop reports it on its own thread.
/// </summary>
internal static class CodeUpdates
{
    private static string? _pending;

    public static void ClearCache(Type[]? updatedTypes) => Note(updatedTypes);

    public static void UpdateApplication(Type[]? updatedTypes) => Note(updatedTypes);

    public static string? Take() => Interlocked.Exchange(ref _pending, null);

    private static void Note(Type[]? updatedTypes)
    {
        var names = updatedTypes is { Length: > 0 }
            ? string.Join(", ", updatedTypes.Select(type => type.Name).Distinct().Order(StringComparer.Ordinal))
            : "the game's code";
        Interlocked.Exchange(ref _pending, names);
    }
}
