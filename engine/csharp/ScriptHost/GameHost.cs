using System.Diagnostics;
using System.IO.Pipes;
using System.Reflection;
using System.Runtime.InteropServices;
using Quorvane.ScriptHost;
using Quorvane.Wire;

namespace Quorvane;

/// <summary>
/// Runs a game from its own executable, the way <c>dotnet run</c>, F5 and a published
/// game start it: this process is the game's script host, and it starts the native
/// runtime (window, clock, input, drawing) as a child on two pipes it owns. The game's
/// <c>Program.cs</c> is one line: <c>return GameHost.Run&lt;MainGame&gt;(args);</c>
/// </summary>
public static class GameHost
{
    /// <summary>Names the runtime executable to start instead of the one beside the game (for engine development).</summary>
    public const string RuntimeVariable = "QUORVANE_RUNTIME";

    /// <summary>
    /// Starts the runtime on the game's project folder, serves it frames of
    /// <typeparamref name="TGame"/> until the window closes, and returns the runtime's
    /// exit code: 0 closed, 1 start-up failed, 2 the game failed, 3 <c>--compare</c> differed.
    /// </summary>
    /// <param name="args">
    /// The runtime's options (every option of <c>quorvane --help</c>), and optionally the
    /// project folder; without one, the folder holding project.json beside the executable,
    /// else the game's project folder it was built from, else the current directory.
    /// </param>
    public static int Run<TGame>(string[] args) where TGame : Game, new()
    {
        ArgumentNullException.ThrowIfNull(args);
        var command = GameCommandLine.Parse(args);
        if (command.Error is { } error)
        {
            Console.Error.WriteLine($"[Error] {error}");
            return 1;
        }
        var folder = command.ProjectFolder ?? DefaultProjectFolder(typeof(TGame).Assembly);
        var runtime = FindRuntime(out var lookedAt);
        if (runtime is null)
        {
            Console.Error.WriteLine($"[Error] The Quorvane runtime was not found (looked at {lookedAt}). " +
                                    "The game needs a package reference to Quorvane.Runtime.linux-x64 or Quorvane.Runtime.win-x64.");
            return 1;
        }

        // The runtime's ends are inherited by it; ours are not.
        using var toRuntime = new AnonymousPipeServerStream(PipeDirection.Out, HandleInheritability.Inheritable);
        using var fromRuntime = new AnonymousPipeServerStream(PipeDirection.In, HandleInheritability.Inheritable);
        // A published Windows game has no console (GUI subsystem): the runtime, a console
        // program, would open one of its own. Started from a terminal, it shares that one.
        var start = new ProcessStartInfo(runtime) { UseShellExecute = false, CreateNoWindow = WithoutConsole() };
        foreach (var option in command.Options) start.ArgumentList.Add(option);
        start.ArgumentList.Add("--host-pipes");
        start.ArgumentList.Add(toRuntime.GetClientHandleAsString() + "," + fromRuntime.GetClientHandleAsString());
        start.ArgumentList.Add("--");
        start.ArgumentList.Add(folder);

        Process process;
        try
        {
            // The window opens while the game is made.
            process = Process.Start(start) ?? throw new InvalidOperationException("no process");
        }
        catch (Exception failure) when (failure is System.ComponentModel.Win32Exception or InvalidOperationException)
        {
            Console.Error.WriteLine($"[Error] The Quorvane runtime {runtime} could not be started: {failure.Message}");
            return 1;
        }
        toRuntime.DisposeLocalCopyOfClientHandle();
        fromRuntime.DisposeLocalCopyOfClientHandle();
        using var stopping = StopWithRuntime(process);

        var (console, errors) = (Console.Out, Console.Error);
        Serve<TGame>(folder, fromRuntime, toRuntime);
        Console.SetOut(console);
        Console.SetError(errors);
        toRuntime.Dispose();
        fromRuntime.Dispose();
        process.WaitForExit();
        var code = process.ExitCode;
        if (code is < 0 or > 3)
        {
            Console.Error.WriteLine($"[Error] The Quorvane runtime ended unexpectedly ({DescribeExit(code)}); the game ends with it.");
        }
        return code;
    }

    // Makes the game and answers the runtime until SHUTDOWN, or until the runtime's
    // pipe closes (it ended, or was killed).
    private static void Serve<TGame>(string folder, Stream input, Stream output) where TGame : Game, new()
    {
        // What the game logs or prints while it is made reaches the runtime's console
        // first, as it would later.
        var early = new LineWriter();
        Log.Sink = early;
        GameStart.RedirectConsole();
        // As under the runtime-first start: the game's current directory is its folder.
        var settings = ProjectSettings.Read(folder);
        Environment.CurrentDirectory = folder;
        GameRunner runner;
        try
        {
            runner = GameStart.CreateRunner(new TGame(), settings);
        }
        catch (Exception failure)
        {
            MessageLines.Error(early, failure is GameLoadException ? failure.Message : $"The game could not be created: {failure}");
            Send(output, early);
            return;
        }
        if (!Send(output, early)) return;
        try
        {
            new HostLoop(input, output, runner).Run();
        }
        catch (IOException)
        {
            // The runtime went away mid-answer; its exit code says how.
        }
    }

    // False when the runtime has gone already; its exit code will say why.
    private static bool Send(Stream output, LineWriter lines)
    {
        try
        {
            lines.FlushTo(output);
            return true;
        }
        catch (IOException)
        {
            return false;
        }
    }

    /// <summary>
    /// Ctrl+C and SIGTERM reach the runtime too (the same terminal, or forwarded here):
    /// it ends the run after a whole frame and says SHUTDOWN, so this process must not
    /// die first and leave an error screen behind.
    /// </summary>
    private static IDisposable StopWithRuntime(Process runtime)
    {
        void Forward(PosixSignalContext context)
        {
            context.Cancel = true;
            if (!OperatingSystem.IsWindows())
            {
                try
                {
                    if (!runtime.HasExited) Signals.Terminate(runtime.Id);
                }
                catch (InvalidOperationException)
                {
                }
            }
        }
        var registrations = new List<PosixSignalRegistration> { PosixSignalRegistration.Create(PosixSignal.SIGINT, Forward) };
        if (!OperatingSystem.IsWindows()) registrations.Add(PosixSignalRegistration.Create(PosixSignal.SIGTERM, Forward));
        return new Registrations(registrations);
    }

    private sealed class Registrations(List<PosixSignalRegistration> all) : IDisposable
    {
        public void Dispose() => all.ForEach(registration => registration.Dispose());
    }

    private static bool WithoutConsole() => OperatingSystem.IsWindows() && GetConsoleWindow() == 0;

    [DllImport("kernel32.dll")]
    private static extern nint GetConsoleWindow();

    private static string DescribeExit(int code) =>
        !OperatingSystem.IsWindows() && code > 128 && code < 160 ? $"signal {code - 128}" : $"exit code {code}";

    private static string? FindRuntime(out string lookedAt)
    {
        if (Environment.GetEnvironmentVariable(RuntimeVariable) is { Length: > 0 } named)
        {
            lookedAt = $"{named} ({RuntimeVariable})";
            return File.Exists(named) ? Path.GetFullPath(named) : null;
        }
        var beside = Path.Combine(AppContext.BaseDirectory, OperatingSystem.IsWindows() ? "quorvane.exe" : "quorvane");
        lookedAt = beside;
        return File.Exists(beside) ? beside : null;
    }

    /// <summary>
    /// A published game carries project.json beside its executable; a game run from its
    /// build output finds the folder its project was built from (recorded by the build).
    /// </summary>
    internal static string DefaultProjectFolder(Assembly game)
    {
        var beside = AppContext.BaseDirectory;
        if (File.Exists(Path.Combine(beside, "project.json"))) return Path.GetFullPath(beside);
        var built = game.GetCustomAttributes<AssemblyMetadataAttribute>()
                        .FirstOrDefault(attribute => attribute.Key == "QuorvaneProjectFolder")?.Value;
        if (built is { Length: > 0 } && File.Exists(Path.Combine(built, "project.json"))) return built;
        return Environment.CurrentDirectory;
    }
}
