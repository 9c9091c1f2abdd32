using System.Diagnostics;
using System.Globalization;
using System.Runtime.Loader;

namespace Quorvane.ScriptHost;

/// <summary>
/// Hot reload's swap: loads a freshly built game into a new load context and starts it in
/// place of the running one between two frames, carrying the state the game hands over.
/// It keeps the replaced contexts weakly, to report whether they really unload.
/// </summary>
internal sealed class ReloadSwap
{
    private readonly HostArguments _arguments;
    private readonly List<WeakReference> _oldContexts = new();
    private AssemblyLoadContext? _currentContext;
    private int _reloads;
    private long? _pendingBuildEnd;

    public ReloadSwap(HostArguments arguments) => _arguments = arguments;

    /// <summary>The runner of the rebuilt game, or null when anything went wrong (the old game keeps running).</summary>
    public GameRunner? Swap(GameRunner old, BuildOutcome outcome)
    {
        Game game;
        AssemblyLoadContext context;
        try
        {
            var path = GameLoader.ResolveAssemblyPath(_arguments.GameAssemblyPath, _arguments.MainClass);
            game = GameLoader.CreateReloadableGame(path, _arguments.MainClass, out context);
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
        if (_currentContext is not null)
        {
            _oldContexts.Add(new WeakReference(_currentContext));
            _currentContext.Unload();
        }
        _currentContext = context;
        _reloads++;
        _pendingBuildEnd = outcome.EndTimestamp;
        return runner;
    }

    /// <summary>
    /// Once the new code's first frame has gone out: the latency of the reload, and whether
    /// the versions it replaced are really gone from memory. The version the game started
    /// with sits in a context that cannot unload (it was loaded before the WATCH line
    /// arrived) and is not counted. True when there was something to report.
    /// </summary>
    public bool ReportFirstFrame()
    {
        if (_pendingBuildEnd is not { } buildEnd) return false;
        _pendingBuildEnd = null;
        var latency = Stopwatch.GetElapsedTime(buildEnd).TotalMilliseconds;
        for (var i = 0; i < 10 && _oldContexts.Exists(reference => reference.IsAlive); i++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        _oldContexts.RemoveAll(reference => !reference.IsAlive);
        var heap = GC.GetTotalMemory(forceFullCollection: true) / 1024.0;
        var workingSet = Environment.WorkingSet / (1024.0 * 1024.0);
        Log.Info(string.Create(CultureInfo.InvariantCulture,
            $"Hot reload {_reloads}: first frame of the new code {latency:0} ms after the build ended; managed heap {heap:0} KiB, working set {workingSet:0.0} MiB; replaced versions still loaded: {_oldContexts.Count}."));
        return true;
    }
}
