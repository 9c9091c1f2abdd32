using System.Collections.Concurrent;
using System.Diagnostics;
using System.Text.RegularExpressions;

namespace Quorvane.ScriptHost;

/// <summary>What one rebuild produced, handed from the build thread to the frame loop.</summary>
internal sealed record BuildOutcome(bool Succeeded, IReadOnlyList<string> Errors, long EndTimestamp, TimeSpan Duration, long SavedAt, string Why);

/// <summary>
/// Hot reload's watcher: notices files of the game changing under a folder and waits for
/// the burst of writes an editor makes to settle. An edit of .cs files is compiled inside
/// the host (<see cref="FastCompiler"/>, kept warm); a change of the project file or of the
/// set of sources, or an edit before the compiler is ready, runs an incremental
/// <c>dotnet build</c> instead. Both happen on a background thread; results are queued for
/// the frame loop, which alone talks to the runtime and changes the game, and reports each
/// compiled edit back before the next one is compiled.
/// </summary>
internal sealed partial class HotReloader : IDisposable
{
    private static readonly TimeSpan QuietPeriod = TimeSpan.FromMilliseconds(120);
    // An edit saved while the compiler warms up waits this long for it before a build runs.
    private static readonly TimeSpan WarmWait = TimeSpan.FromSeconds(30);

    private readonly FileSystemWatcher _watcher;
    private readonly string _folder;
    private readonly object _gate = new();
    private readonly ConcurrentQueue<object> _outcomes = new();
    private readonly ConcurrentQueue<(string Level, string Text)> _notices = new();
    // One compiled edit is in flight at a time: the next compiles against what the frame loop made of it.
    private readonly SemaphoreSlim _resolved = new(1);
    private volatile FastCompiler? _compiler;
    private Task _warming = Task.CompletedTask;
    private int _projectChanged;
    private readonly CancellationTokenSource _stop = new();
    private readonly SemaphoreSlim _changed = new(0);
    private readonly Task _loop;
    private long _lastChange;
    private Process? _current;

    public HotReloader(string folder, string projectFile)
    {
        _folder = Path.GetFullPath(folder);
        ProjectFile = projectFile;
        _watcher = new FileSystemWatcher(_folder) { IncludeSubdirectories = true, NotifyFilter = NotifyFilters.LastWrite | NotifyFilters.FileName | NotifyFilters.Size };
        _watcher.Changed += OnChange;
        _watcher.Created += OnChange;
        _watcher.Renamed += OnChange;
        _watcher.Deleted += OnChange;
        _watcher.EnableRaisingEvents = true;
        _loop = Task.Run(BuildLoop);
    }

    public string ProjectFile { get; }

    /// <summary>The .csproj to build for a watched folder: the only one in it, else the only one in the project folder.</summary>
    public static string? FindProject(string folder, string projectFolder, out string? problem)
    {
        problem = null;
        foreach (var candidate in new[] { folder, projectFolder }.Distinct())
        {
            if (!Directory.Exists(candidate)) continue;
            var projects = Directory.GetFiles(candidate, "*.csproj");
            if (projects.Length == 1) return projects[0];
            if (projects.Length > 1)
            {
                problem = $"--watch found several projects in {candidate} ({string.Join(", ", projects.Select(Path.GetFileName))}); nothing is rebuilt.";
                return null;
            }
        }
        problem = $"--watch found no .csproj in {folder}; nothing is rebuilt.";
        return null;
    }

    /// <summary>A <see cref="BuildOutcome"/> or a <see cref="CompiledEdit"/>; each edit must be answered with <see cref="Resolved"/>.</summary>
    public bool TryTakeOutcome(out object outcome) => _outcomes.TryDequeue(out outcome!);

    /// <summary>What the background thread has to say, for the frame loop to log.</summary>
    public bool TryTakeNotice(out (string Level, string Text) notice) => _notices.TryDequeue(out notice);

    /// <summary>The compiler, once warm; null while it warms up or when it could not be made.</summary>
    public FastCompiler? Compiler => _compiler;

    /// <summary>The frame loop has applied, swapped or dropped the last compiled edit.</summary>
    public void Resolved() => _resolved.Release();

    /// <summary>
    /// Makes the compiler for the game that runs now (<paramref name="running"/>, loaded from
    /// <paramref name="assemblyPath"/>) on a background thread: at the start, and after each
    /// real build.
    /// </summary>
    public void WarmUp(System.Reflection.Assembly running, string assemblyPath)
    {
        _compiler = null;
        _warming = Task.Run(() =>
        {
            var started = Stopwatch.GetTimestamp();
            var inputs = ProjectInputs.Query(ProjectFile, out var problem);
            if (inputs is null)
            {
                _notices.Enqueue(("Warn", $"Hot reload compiles with dotnet build only: {problem}."));
                return;
            }
            try
            {
                _compiler = FastCompiler.Create(inputs, running, assemblyPath);
                _notices.Enqueue(("Info", $"Hot reload: the compiler is ready ({Stopwatch.GetElapsedTime(started).TotalSeconds:0.0} s); edits inside method bodies keep the game's state."));
            }
            catch (Exception error) when (error is IOException or UnauthorizedAccessException or BadImageFormatException or InvalidOperationException or ArgumentException)
            {
                _notices.Enqueue(("Info", $"Hot reload: edits are built with dotnet build until the compiler in the host is ready ({error.Message})."));
            }
        });
    }

    private void OnChange(object sender, FileSystemEventArgs change)
    {
        // The build writes generated .cs files under obj/; those must not start another.
        var relative = Path.GetRelativePath(_folder, change.FullPath).Replace('\\', '/');
        if (relative.StartsWith("obj/", StringComparison.Ordinal) || relative.StartsWith("bin/", StringComparison.Ordinal)
            || relative.Contains("/obj/", StringComparison.Ordinal) || relative.Contains("/bin/", StringComparison.Ordinal))
        {
            return;
        }
        var extension = Path.GetExtension(change.FullPath).ToLowerInvariant();
        if (extension is ".csproj" or ".props" or ".targets") Interlocked.Exchange(ref _projectChanged, 1);
        else if (extension != ".cs") return;
        Interlocked.Exchange(ref _lastChange, Stopwatch.GetTimestamp());
        _changed.Release();
    }

    private async Task BuildLoop()
    {
        var token = _stop.Token;
        try
        {
            while (!token.IsCancellationRequested)
            {
                await _changed.WaitAsync(token);
                // Editors save in several writes; build once they are done.
                while (Stopwatch.GetElapsedTime(Interlocked.Read(ref _lastChange)) < QuietPeriod)
                {
                    await Task.Delay(50, token);
                }
                while (_changed.CurrentCount > 0) await _changed.WaitAsync(token);
                var savedAt = Interlocked.Read(ref _lastChange);
                var why = await FastPathBlockedBy(token);
                if (why is null)
                {
                    await _resolved.WaitAsync(token);
                    CompiledEdit edit;
                    try
                    {
                        edit = _compiler!.Compile(savedAt);
                    }
                    catch (Exception error) when (error is not OperationCanceledException)
                    {
                        // A compiler fault must not end watching: the real build still can.
                        _resolved.Release();
                        _notices.Enqueue(("Warn", $"Hot reload: the compiler failed ({error.Message}); building with dotnet build instead."));
                        _outcomes.Enqueue(await BuildAsync(savedAt, "the compiler failed", token));
                        continue;
                    }
                    _outcomes.Enqueue(edit);
                    continue;
                }
                _outcomes.Enqueue(await BuildAsync(savedAt, why, token));
            }
        }
        catch (OperationCanceledException)
        {
        }
    }

    // Why this change needs a real build, or null when the compiler in the host can take it.
    private async Task<string?> FastPathBlockedBy(CancellationToken token)
    {
        if (Interlocked.Exchange(ref _projectChanged, 0) == 1)
        {
            _compiler = null;
            return "the project file changed";
        }
        if (!_warming.IsCompleted)
        {
            await Task.WhenAny(_warming, Task.Delay(WarmWait, token));
        }
        if (_compiler is not { } compiler) return "the compiler in the host is not ready";
        return compiler.SameSourceSet(out var difference) ? null : $"the set of source files changed ({difference})";
    }

    private async Task<BuildOutcome> BuildAsync(long savedAt, string why, CancellationToken token)
    {
        var started = Stopwatch.GetTimestamp();
        var start = new ProcessStartInfo(DotnetExecutable())
        {
            RedirectStandardOutput = true,
            RedirectStandardError = true,
            RedirectStandardInput = true,
            UseShellExecute = false,
            WorkingDirectory = Path.GetDirectoryName(ProjectFile)!,
        };
        // No build nodes stay behind after the host ends; -clp keeps one line per error.
        foreach (var argument in new[] { "build", ProjectFile, "-nologo", "-nodeReuse:false", "-v:q", "-clp:NoSummary" })
        {
            start.ArgumentList.Add(argument);
        }
        var errors = new List<string>();
        try
        {
            using var process = Process.Start(start)!;
            lock (_gate) _current = process;
            process.StandardInput.Close();
            var output = process.StandardOutput.ReadToEndAsync(token);
            var errorOutput = process.StandardError.ReadToEndAsync(token);
            await process.WaitForExitAsync(token);
            var end = Stopwatch.GetTimestamp();
            lock (_gate) _current = null;
            var text = await output + "\n" + await errorOutput;
            foreach (var line in text.Split('\n'))
            {
                var trimmed = line.Trim();
                if (ErrorLine().IsMatch(trimmed) && !errors.Contains(trimmed)) errors.Add(trimmed);
            }
            var succeeded = process.ExitCode == 0;
            if (!succeeded && errors.Count == 0) errors.Add($"dotnet build exited with code {process.ExitCode}: {text.Trim()}");
            return new BuildOutcome(succeeded, errors, end, Stopwatch.GetElapsedTime(started, end), savedAt, why);
        }
        catch (Exception error) when (error is not OperationCanceledException)
        {
            errors.Add($"dotnet build could not be run: {error.Message}");
            var end = Stopwatch.GetTimestamp();
            return new BuildOutcome(false, errors, end, Stopwatch.GetElapsedTime(started, end), savedAt, why);
        }
    }

    // The host runs under dotnet; the same one builds.
    internal static string DotnetExecutable()
    {
        var path = Environment.ProcessPath;
        var name = path is null ? null : Path.GetFileNameWithoutExtension(path);
        return name == "dotnet" ? path! : "dotnet";
    }

    [GeneratedRegex(@"(^|\s|:)error\s+[A-Z]+\d+\s*:")]
    private static partial Regex ErrorLine();

    public void Dispose()
    {
        _watcher.Dispose();
        _stop.Cancel();
        lock (_gate)
        {
            // A build still running when the game ends is not left behind.
            try
            {
                if (_current is { HasExited: false }) _current.Kill(entireProcessTree: true);
            }
            catch (InvalidOperationException)
            {
            }
        }
        try
        {
            _loop.Wait(TimeSpan.FromSeconds(2));
        }
        catch (AggregateException)
        {
        }
        _stop.Dispose();
    }
}
