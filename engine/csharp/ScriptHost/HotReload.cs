using System.Collections.Concurrent;
using System.Diagnostics;
using System.Text.RegularExpressions;

namespace Quorvane.ScriptHost;

/// <summary>What one rebuild produced, handed from the build thread to the frame loop.</summary>
internal sealed record BuildOutcome(bool Succeeded, IReadOnlyList<string> Errors, long EndTimestamp, TimeSpan Duration);

/// <summary>
/// Hot reload's watcher: notices .cs files of the game changing under a folder, waits
/// for the burst of writes an editor makes to settle, then runs an incremental
/// <c>dotnet build</c> of the game project on a background thread. Results are queued
/// for the frame loop, which alone talks to the runtime and swaps the game.
/// </summary>
internal sealed partial class HotReloader : IDisposable
{
    private static readonly TimeSpan QuietPeriod = TimeSpan.FromMilliseconds(200);

    /// <summary>A build running this long is announced, and again each <see cref="SlowBuildRepeat"/>.</summary>
    internal static TimeSpan SlowBuildNotice { get; set; } = TimeSpan.FromSeconds(5);
    internal static TimeSpan SlowBuildRepeat { get; set; } = TimeSpan.FromSeconds(30);
    /// <summary>How often the watched folder is looked for: a deleted folder takes its watch with it.</summary>
    internal static TimeSpan FolderCheck { get; set; } = TimeSpan.FromMilliseconds(500);

    private FileSystemWatcher? _watcher;
    private readonly string _folder;
    private readonly object _gate = new();
    private readonly ConcurrentQueue<BuildOutcome> _outcomes = new();
    private readonly ConcurrentQueue<(bool Warning, string Text)> _notices = new();
    private readonly CancellationTokenSource _stop = new();
    private readonly SemaphoreSlim _changed = new(0);
    private readonly Func<ProcessStartInfo> _buildCommand;
    private readonly Task _loop;
    private readonly Task _folderLoop;
    private long _lastChange;
    private Process? _current;
    private volatile string? _watcherError;

    /// <param name="buildCommand">The build to run on a change; <c>dotnet build</c> of the project when null (tests give their own).</param>
    public HotReloader(string folder, string projectFile, Func<ProcessStartInfo>? buildCommand = null)
    {
        _folder = Path.GetFullPath(folder);
        ProjectFile = projectFile;
        _buildCommand = buildCommand ?? DotnetBuild;
        _watcher = CreateWatcher();
        _loop = Task.Run(BuildLoop);
        _folderLoop = Task.Run(FolderLoop);
    }

    public string ProjectFile { get; }

    /// <summary>What the user should hear about the watch and the builds, for the frame loop to log.</summary>
    public bool TryTakeNotice(out (bool Warning, string Text) notice) => _notices.TryDequeue(out notice);

    private FileSystemWatcher CreateWatcher()
    {
        var watcher = new FileSystemWatcher(_folder, "*.cs") { IncludeSubdirectories = true, NotifyFilter = NotifyFilters.LastWrite | NotifyFilters.FileName | NotifyFilters.Size };
        watcher.Changed += OnChange;
        watcher.Created += OnChange;
        watcher.Renamed += OnChange;
        watcher.Deleted += OnChange;
        watcher.Error += (_, error) => _watcherError = error.GetException().Message;
        watcher.EnableRaisingEvents = true;
        return watcher;
    }

    // A watched folder that is deleted stops its watch without a word, and one made
    // again under the same name is not watched: both are noticed here and said.
    private async Task FolderLoop()
    {
        var token = _stop.Token;
        try
        {
            while (!token.IsCancellationRequested)
            {
                await Task.Delay(FolderCheck, token);
                var exists = Directory.Exists(_folder);
                var broken = _watcherError;
                lock (_gate)
                {
                    if (_watcher is not null && (!exists || broken is not null))
                    {
                        _watcher.Dispose();
                        _watcher = null;
                        _notices.Enqueue((true, exists
                            ? $"Watching {_folder} stopped: {broken}. It starts again in a moment."
                            : $"Watching {_folder} stopped: the folder is gone. It starts again when the folder is back."));
                        continue;
                    }
                    if (_watcher is not null || !exists) continue;
                    try
                    {
                        _watcherError = null;
                        _watcher = CreateWatcher();
                    }
                    catch (Exception error) when (error is IOException or ArgumentException or UnauthorizedAccessException)
                    {
                        continue;  // gone again, or not yet readable: the next look tries again
                    }
                }
                _notices.Enqueue((false, $"Watching {_folder} again; rebuilding {Path.GetFileName(ProjectFile)}."));
                // What changed while nobody watched is built now.
                Interlocked.Exchange(ref _lastChange, Stopwatch.GetTimestamp());
                _changed.Release();
            }
        }
        catch (OperationCanceledException)
        {
        }
    }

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

    public bool TryTakeOutcome(out BuildOutcome outcome) => _outcomes.TryDequeue(out outcome!);

    private void OnChange(object sender, FileSystemEventArgs change)
    {
        // The build writes generated .cs files under obj/; those must not start another.
        var relative = Path.GetRelativePath(_folder, change.FullPath).Replace('\\', '/');
        if (relative.StartsWith("obj/", StringComparison.Ordinal) || relative.StartsWith("bin/", StringComparison.Ordinal)
            || relative.Contains("/obj/", StringComparison.Ordinal) || relative.Contains("/bin/", StringComparison.Ordinal))
        {
            return;
        }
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
                _outcomes.Enqueue(await BuildAsync(token));
            }
        }
        catch (OperationCanceledException)
        {
        }
    }

    private ProcessStartInfo DotnetBuild()
    {
        var start = new ProcessStartInfo(DotnetExecutable()) { WorkingDirectory = Path.GetDirectoryName(ProjectFile)! };
        // No build nodes stay behind after the host ends; -clp keeps one line per error.
        foreach (var argument in new[] { "build", ProjectFile, "-nologo", "-nodeReuse:false", "-v:q", "-clp:NoSummary" })
        {
            start.ArgumentList.Add(argument);
        }
        return start;
    }

    private async Task<BuildOutcome> BuildAsync(CancellationToken token)
    {
        var started = Stopwatch.GetTimestamp();
        var start = _buildCommand();
        start.RedirectStandardOutput = true;
        start.RedirectStandardError = true;
        start.RedirectStandardInput = true;
        start.UseShellExecute = false;
        var errors = new List<string>();
        try
        {
            using var process = Process.Start(start)!;
            lock (_gate) _current = process;
            process.StandardInput.Close();
            var output = process.StandardOutput.ReadToEndAsync(token);
            var errorOutput = process.StandardError.ReadToEndAsync(token);
            await WaitAnnouncingAsync(process, started, token);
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
            return new BuildOutcome(succeeded, errors, end, Stopwatch.GetElapsedTime(started, end));
        }
        catch (Exception error) when (error is not OperationCanceledException)
        {
            errors.Add($"dotnet build could not be run: {error.Message}");
            var end = Stopwatch.GetTimestamp();
            return new BuildOutcome(false, errors, end, Stopwatch.GetElapsedTime(started, end));
        }
    }

    // A build that takes long (a first restore, a hung compiler server) would
    // otherwise look like a change that was never seen.
    private async Task WaitAnnouncingAsync(Process process, long started, CancellationToken token)
    {
        var exited = process.WaitForExitAsync(token);
        var next = SlowBuildNotice;
        while (true)
        {
            var wait = next - Stopwatch.GetElapsedTime(started);
            if (wait > TimeSpan.Zero && await Task.WhenAny(exited, Task.Delay(wait, token)) == exited) break;
            if (exited.IsCompleted) break;
            var seconds = (int)Stopwatch.GetElapsedTime(started).TotalSeconds;
            _notices.Enqueue((false, $"The build of {Path.GetFileName(ProjectFile)} is still running ({seconds} s); the game keeps its old code until it ends."));
            next += SlowBuildRepeat;
        }
        await exited;
    }

    // The host runs under dotnet; the same one builds.
    private static string DotnetExecutable()
    {
        var path = Environment.ProcessPath;
        var name = path is null ? null : Path.GetFileNameWithoutExtension(path);
        return name == "dotnet" ? path! : "dotnet";
    }

    [GeneratedRegex(@"(^|\s|:)error\s+[A-Z]+\d+\s*:")]
    private static partial Regex ErrorLine();

    public void Dispose()
    {
        lock (_gate) _watcher?.Dispose();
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
            Task.WaitAll(new[] { _loop, _folderLoop }, TimeSpan.FromSeconds(2));
        }
        catch (AggregateException)
        {
        }
        _stop.Dispose();
    }
}
