using System.Diagnostics;
using System.Globalization;
using System.Reflection;
using System.Reflection.Metadata;
using System.Runtime.Loader;

namespace Quorvane.ScriptHost;

/// <summary>
/// Hot reload's two ways of changing the running game between two frames. An edit inside
/// method bodies is applied to the loaded assembly (.NET's metadata update): every object,
/// the scene and static fields keep their state. Anything else loads a new assembly into a
/// load context of its own and starts it in place of the running one, carrying what the
/// game hands over in its reload hook; the replaced contexts are kept weakly, to report
/// whether they really unload.
/// </summary>
internal sealed class ReloadSwap
{
    private readonly HostArguments _arguments;
    private readonly List<WeakReference> _oldContexts = new();
    private AssemblyLoadContext? _currentContext;
    private int _reloads;
    // Edits applied in place. .NET keeps each in memory (about 140 KiB of heap on the
    // template game); forcing a swap to shed them would recreate the scene and lose the
    // state the edit was meant to keep, so they are counted and said instead.
    private int _editsInPlace;
    private const int EditsInPlaceNotice = 100;
    private (string What, long SavedAt, string Timings)? _pending;

    public ReloadSwap(HostArguments arguments) => _arguments = arguments;

    /// <summary>How many reloads took effect.</summary>
    public int Reloads => _reloads;

    /// <summary>The game's assembly as dotnet build left it: the runner of the rebuilt game, or null (the old game keeps running).</summary>
    public GameRunner? SwapBuilt(GameRunner old, BuildOutcome outcome)
    {
        var runner = Swap(old, () =>
        {
            var path = GameLoader.ResolveAssemblyPath(_arguments.GameAssemblyPath, _arguments.MainClass);
            var game = GameLoader.CreateReloadableGame(path, _arguments.MainClass, out var context);
            return (game, context);
        });
        if (runner is not null)
        {
            Pending($"a new build (dotnet build, because {outcome.Why})", outcome.SavedAt,
                $"build {outcome.Duration.TotalMilliseconds:0} ms");
        }
        return runner;
    }

    /// <summary>A new assembly the host compiled: the runner of it, or null (the old game keeps running).</summary>
    public GameRunner? SwapCompiled(GameRunner old, CompiledEdit.Image image)
    {
        var runner = Swap(old, () =>
        {
            var built = GameLoader.ResolveAssemblyPath(_arguments.GameAssemblyPath, _arguments.MainClass);
            var game = GameLoader.CreateReloadableGame(image.Pe, image.Pdb, built, _arguments.MainClass, out var context);
            return (game, context);
        });
        if (runner is not null)
        {
            Pending($"a new version of the game, scene recreated, because {image.Reason}", image.SavedAt,
                $"compile {image.Compile.TotalMilliseconds:0} ms");
        }
        return runner;
    }

    /// <summary>Applies a delta to the running game's assembly; null when done, else why not.</summary>
    public string? Apply(Assembly game, CompiledEdit.Delta delta)
    {
        var started = Stopwatch.GetTimestamp();
        try
        {
            MetadataUpdater.ApplyUpdate(game, delta.Metadata, delta.IL, delta.Pdb);
        }
        catch (Exception error) when (error is InvalidOperationException or NotSupportedException or ArgumentException)
        {
            return $"the running code did not take the edit ({error.Message})";
        }
        UpdateHandlers.Run(game);
        _reloads++;
        _editsInPlace++;
        var methods = delta.Methods.Count == 0 ? "no method" : string.Join(", ", delta.Methods.Take(6)) + (delta.Methods.Count > 6 ? ", ..." : "");
        Pending($"an edit of {methods}, state kept", delta.SavedAt,
            string.Create(CultureInfo.InvariantCulture, $"compile {delta.Compile.TotalMilliseconds:0} ms, apply {Stopwatch.GetElapsedTime(started).TotalMilliseconds:0} ms"));
        return null;
    }

    private GameRunner? Swap(GameRunner old, Func<(Game Game, AssemblyLoadContext Context)> load)
    {
        Game game;
        AssemblyLoadContext context;
        try
        {
            (game, context) = load();
        }
        catch (Exception error)
        {
            Log.Error($"The rebuilt game could not be loaded; the old code keeps running: {(error is GameLoadException ? error.Message : error)}");
            return null;
        }
        string? state = null;
        try
        {
            state = old.Game.SaveReloadState();
        }
        catch (Exception error)
        {
            Log.Error($"Saving the state for the reload failed: {error}");
        }
        var runner = new GameRunner(game, old.Game.Settings);
        try
        {
            runner.StartAfterReload(old, state);
        }
        catch (Exception error)
        {
            Log.Error($"The rebuilt game failed to start; the old code keeps running: {error}");
            context.Unload();
            return null;
        }
        try
        {
            old.Game.CurrentScene?.Unload();
        }
        catch (Exception error)
        {
            Log.Error($"Unloading the old scene failed: {error}");
        }
        // Caches that still name the replaced version's types (the serializer's, the
        // engine's) let go of them, or the version could never unload.
        UpdateHandlers.Run(old.Game.GetType().Assembly);
        if (_currentContext is not null)
        {
            _oldContexts.Add(new WeakReference(_currentContext));
            _currentContext.Unload();
        }
        _currentContext = context;
        _reloads++;
        return runner;
    }

    private void Pending(string what, long savedAt, string timings) => _pending = (what, savedAt, timings);

    /// <summary>
    /// Once the new code's first frame has gone out: what was reloaded, how long it took from
    /// the save, and whether the versions it replaced are really gone from memory. The
    /// version the game started with sits in a context that cannot unload (it was loaded
    /// before the WATCH line arrived) and is not counted. Null when there is nothing to report.
    /// </summary>
    public string? TakeFirstFrameReport()
    {
        if (_pending is not { } pending) return null;
        _pending = null;
        var latency = Stopwatch.GetElapsedTime(pending.SavedAt).TotalMilliseconds;
        for (var i = 0; i < 10 && _oldContexts.Exists(reference => reference.IsAlive); i++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        _oldContexts.RemoveAll(reference => !reference.IsAlive);
        var heap = GC.GetTotalMemory(forceFullCollection: true) / 1024.0;
        var workingSet = Environment.WorkingSet / (1024.0 * 1024.0);
        return string.Create(CultureInfo.InvariantCulture,
            $"Hot reload {_reloads}: {pending.What}; save to first frame {latency:0} ms ({pending.Timings}); managed heap {heap:0} KiB, working set {workingSet:0.0} MiB; replaced versions still loaded: {_oldContexts.Count}.")
            + (_editsInPlace > 0 && _editsInPlace % EditsInPlaceNotice == 0
                ? $" The {_editsInPlace} edits applied in place so far stay in memory until the game is started again."
                : "");
    }
}
