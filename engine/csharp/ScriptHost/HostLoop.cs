using System.Diagnostics;
using System.Diagnostics.CodeAnalysis;
using System.Globalization;
using System.Text;
using Quorvane.Wire;

namespace Quorvane.ScriptHost;

/// <summary>
/// The host's side of the conversation: READY, then START -> STARTED, each FRAME ->
/// the frame's lines and END_FRAME|n (n counts the FRAME lines from 1), until SHUTDOWN
/// or the end of input. Output is buffered and flushed once per answer. The first
/// exception that escapes the game is reported once (GAME_FAILED and its GAME_STACK
/// lines); from then on the game is not called again and frames are answered empty.
/// A steady frame allocates nothing in this loop: lines are read as bytes into a
/// reused buffer, dispatched by their tag through a table made once, and the answer is
/// formatted into another buffer.
/// </summary>
internal sealed class HostLoop
{
    // Enough of a stack to find the fault; deep recursion would repeat one frame.
    private const int MaxReportedFrames = 32;

    /// <summary>
    /// The protocol extensions this host speaks, declared before READY. The runtime
    /// sends and accepts extended lines only for the names listed here.
    /// </summary>
    internal static readonly string[] Extensions = { "draw", "frames", "audio", "input", "stats", "paths", "replay", "reload", "debug", "preload" };

    private readonly LineInput _input;
    private readonly Action<LineWriter> _flush;
    private readonly HostArguments? _arguments;
    private GameRunner _runner;
    private readonly LineWriter _lines = new();
    private readonly Graphics _graphics;
    private readonly List<int> _keys = new();
    private readonly List<int> _buttons = new();
    private readonly CallbackWatchdog _watchdog;
    private readonly HostNotices _notices = new();
    private bool _started;
    private bool _gameFailed;
    private bool _quitSent;
    private long _frameNumber;
    // Allocated bytes of this thread when the previous frame's figure was taken: a
    // frame's figure covers everything since, reading its FRAME line included.
    private long _allocatedAtLastFrame = -1;
    // Hot reload (--watch): the watcher, and the swap that replaces the game.
    private HotReloader? _reloader;
    private ReloadSwap? _swap;
    // The errors of the last edit that did not compile, shown over the game until one does.
    private IReadOnlyList<string>? _compileErrors;
    private readonly Handler[] _handlers;

    /// <summary>
    /// The real host: bytes in, bytes out, one write per answer or per 64 KiB piece of a
    /// long one (the runtime reads a busy frame while the game still draws it).
    /// </summary>
    /// <param name="arguments">What the host was started with; hot reload needs it to find the game again.</param>
    public HostLoop(Stream input, Stream output, GameRunner runner, HostArguments? arguments = null)
        : this(new StreamLineInput(input), Stream.Synchronized(output), runner, arguments)
    {
    }

    // Every write goes through one lock: the watchdog's line lands between two
    // whole pieces of an answer, never inside one.
    private HostLoop(LineInput input, Stream output, GameRunner runner, HostArguments? arguments)
        : this(input, lines => lines.FlushTo(output), line => WriteLine(output, line), runner, arguments)
    {
        _lines.SpillTo(output);
    }

    /// <summary>Over text, for tests and tools.</summary>
    public HostLoop(TextReader input, TextWriter output, GameRunner runner, HostArguments? arguments = null)
        : this(new TextLineInput(input), TextWriter.Synchronized(output), runner, arguments)
    {
    }

    private HostLoop(LineInput input, TextWriter output, GameRunner runner, HostArguments? arguments)
        : this(input, lines => lines.FlushTo(output), line => { output.Write(line + "\n"); output.Flush(); }, runner, arguments)
    {
    }

    private HostLoop(LineInput input, Action<LineWriter> flush, Action<string> writeLine, GameRunner runner, HostArguments? arguments)
    {
        _input = input;
        _flush = flush;
        _runner = runner;
        _arguments = arguments;
        _graphics = new Graphics(_lines, runner.Game.Settings.ProjectFolder, pathIds: true);
        _handlers = MakeHandlers();
        Log.Sink = _lines;
        Graphics.PreloadSink = _lines;
        _watchdog = new CallbackWatchdog(() => (_runner.Callback, _runner.Game.CurrentSceneName), writeLine);
    }

    private static void WriteLine(Stream output, string line)
    {
        output.Write(Encoding.UTF8.GetBytes(line + "\n"));
        output.Flush();
    }

    /// <summary>Runs until SHUTDOWN or end of input; returns the exit code.</summary>
    public int Run()
    {
        _lines.Raw(Tags.Extensions + "|" + string.Join(",", Extensions));
        _notices.Write(_lines);
        _lines.Raw(Tags.Ready);
        Flush();
        while (_input.TryReadLine(out var line))
        {
            var after = Dispatch(line);
            if (after == After.Stop) break;
            if (after == After.Wait) continue;
            Flush();
            // The runtime says it on its console and shows it in its overlay.
            if (HostFeatures.CodeReload && _swap?.TakeFirstFrameReport() is { } report)
            {
                MessageLines.Reloaded(_lines, report);
                Flush();
            }
        }
        Flush();
        _watchdog.Dispose();
        if (HostFeatures.CodeReload) _reloader?.Dispose();
        return 0;
    }

    /// <summary>What the loop does once a line is handled.</summary>
    private enum After
    {
        /// <summary>Send what the line produced.</summary>
        Answer,
        /// <summary>The line only prepares the next frame: nothing to send yet.</summary>
        Wait,
        /// <summary>The conversation is over.</summary>
        Stop,
    }

    private delegate After LineHandler(ReadOnlySpan<byte> line, ReadOnlySpan<byte> fields);

    /// <summary>A tag and its handler; <paramref name="HasFields"/> says whether the line goes on after "TAG|".</summary>
    private readonly record struct Handler(byte[] Tag, bool HasFields, LineHandler Handle);

    // Every line the host understands, both the base ones and the extensions'; a line
    // of an unknown tag, or of a known tag in the wrong shape, is reported and ignored.
    private Handler[] MakeHandlers() => new Handler[]
    {
        new(Tags.Frame.ToArray(), true, (line, _) => CallGame(line)),
        new(Tags.XInput.ToArray(), true, (_, fields) => { InputLines.HandleInput(fields, _runner.Game); return After.Wait; }),
        new(Tags.XPad.ToArray(), true, (_, fields) => { InputLines.HandlePad(fields, _runner.Game); return After.Wait; }),
        new(Tags.XTitle.ToArray(), true, (_, fields) => { InputLines.HandleTitle(fields, _runner.Game); return After.Wait; }),
        new(Tags.XView.ToArray(), true, (_, fields) => { InputLines.HandleView(fields, _runner.Game); return After.Wait; }),
        new(Tags.Start.ToArray(), false, (line, _) => CallGame(line)),
        new(Tags.Shutdown.ToArray(), false, (_, _) => After.Stop),
        new(Tags.Seed.ToArray(), true, (_, fields) => HandleSeed(Encoding.UTF8.GetString(fields))),
        new(Tags.Watch.ToArray(), true, (_, fields) => HandleWatch(Encoding.UTF8.GetString(fields))),
    };

    private After Dispatch(ReadOnlySpan<byte> line)
    {
        var bar = line.IndexOf((byte)'|');
        var tag = bar < 0 ? line : line[..bar];
        foreach (var handler in _handlers)
        {
            if (handler.HasFields == bar >= 0 && tag.SequenceEqual(handler.Tag))
            {
                return handler.Handle(line, bar < 0 ? ReadOnlySpan<byte>.Empty : line[(bar + 1)..]);
            }
        }
        if (line.Length > 0) Log.Warn($"Script host ignored an unknown command: {Encoding.UTF8.GetString(line)}");
        return After.Answer;
    }

    private After HandleSeed(string field)
    {
        if (ulong.TryParse(field, NumberStyles.None, CultureInfo.InvariantCulture, out var seed))
        {
            _runner.Game.Random.Reseed(seed);
        }
        else
        {
            MessageLines.Error(_lines, $"Script host received a malformed seed line: SEED|{field}");
        }
        return After.Answer;
    }

    private After HandleWatch(string folder)
    {
        if (!HostFeatures.CodeReload || _arguments is null || _reloader is not null) return After.Answer;
        var project = HotReloader.FindProject(folder, _arguments.ProjectFolder, out var problem);
        if (project is null)
        {
            Log.Warn(problem!);
            return After.Answer;
        }
        if (!Directory.Exists(folder))
        {
            Log.Warn($"--watch: the folder {folder} does not exist; nothing is rebuilt.");
            return After.Answer;
        }
        try
        {
            _reloader = new HotReloader(folder, project);
        }
        catch (Exception error) when (error is IOException or ArgumentException or UnauthorizedAccessException or PlatformNotSupportedException)
        {
            Log.Warn($"--watch cannot watch {folder}: {error.Message}");
            return After.Answer;
        }
        _swap = new ReloadSwap(_arguments);
        WarmCompiler();
        Log.Info($"Watching {Path.GetFullPath(folder)} for code changes; rebuilding {project}.");
        return After.Answer;
    }

    private void ApplyBuildOutcomes()
    {
        if (!HostFeatures.CodeReload || _reloader is null) return;
        while (_reloader.TryTakeNotice(out var notice))
        {
            if (notice.Level == "Warn") Log.Warn(notice.Text);
            else Log.Info(notice.Text);
        }
        while (_reloader.TryTakeOutcome(out var outcome))
        {
            switch (outcome)
            {
                case BuildOutcome { Succeeded: false } failed:
                    ShowCompileErrors(failed.Errors, $"The build failed ({failed.Errors.Count} error(s)); the old code keeps running.");
                    break;
                case BuildOutcome built:
                    _compileErrors = null;
                    if (_swap!.SwapBuilt(_runner, built) is { } rebuilt)
                    {
                        TakeOver(rebuilt);
                        WarmCompiler();
                    }
                    break;
                case CompiledEdit edit:
                    ApplyEdit(edit);
                    _reloader.Resolved();
                    break;
            }
        }
    }

    // An edit compiled in the host: applied to the running code where it can be, else
    // swapped in as a new version; either way the frame loop reports back to the compiler.
    private void ApplyEdit(CompiledEdit edit)
    {
        var compiler = _reloader!.Compiler!;
        if (edit is CompiledEdit.Failed failed)
        {
            ShowCompileErrors(failed.Errors, $"The edit does not compile ({failed.Errors.Count} error(s)); the old code keeps running.");
            return;
        }
        _compileErrors = null;
        if (edit is CompiledEdit.Delta delta)
        {
            var why = _swap!.Apply(_runner.Game.GetType().Assembly, delta);
            if (why is null)
            {
                compiler.Applied();
                Resume();
                return;
            }
            edit = compiler.Instead(why, delta.SavedAt);
            if (edit is CompiledEdit.Failed notEmitted)
            {
                ShowCompileErrors(notEmitted.Errors, "The edit could not be compiled as a new version; the old code keeps running.");
                return;
            }
        }
        var image = (CompiledEdit.Image)edit;
        if (_swap!.SwapCompiled(_runner, image) is { } runner)
        {
            TakeOver(runner);
            compiler.Swapped(runner.Game.GetType().Assembly, image);
        }
        else
        {
            compiler.Dropped();
        }
    }

    private void TakeOver(GameRunner runner)
    {
        _runner = runner;
        Resume();
    }

    // The mended game takes over from the error screen.
    private void Resume()
    {
        if (!_gameFailed) return;
        _gameFailed = false;
        _lines.Raw(Tags.GameResumed);
    }

    private void ShowCompileErrors(IReadOnlyList<string> errors, string summary)
    {
        foreach (var error in errors) Log.Error(error);
        Log.Error(summary);
        _compileErrors = errors;
    }

    private void WarmCompiler()
    {
        var game = _runner.Game.GetType().Assembly;
        string path;
        try
        {
            path = GameLoader.ResolveAssemblyPath(_arguments!.GameAssemblyPath, _arguments.MainClass);
        }
        catch (GameLoadException error)
        {
            Log.Warn($"Hot reload compiles with dotnet build only: {error.Message}");
            return;
        }
        _reloader!.WarmUp(game, path);
    }

    // START and FRAME run the game's code: the watchdog looks on meanwhile.
    private After CallGame(ReadOnlySpan<byte> line)
    {
        _watchdog.Enter();
        try
        {
            return line[0] == (byte)'S' ? HandleStart() : HandleFrame(line);
        }
        finally
        {
            _watchdog.Leave();
        }
    }

    private After HandleStart()
    {
        EnsureStarted();
        _lines.Raw(Tags.Started);
        return After.Answer;
    }

    private void EnsureStarted()
    {
        if (_started) return;
        _started = true;
        try
        {
            _runner.Start();
        }
        catch (Exception error)
        {
            Fail(error);
        }
    }

    private After HandleFrame(ReadOnlySpan<byte> line)
    {
        _frameNumber++;
        if (_notices.Write(_lines)) Flush();
        EnsureStarted();
        ApplyBuildOutcomes();
        if (!FrameLine.TryParse(line, out var delta, _keys, out var mouse, _buttons))
        {
            MessageLines.Error(_lines, $"Script host received a malformed frame line: {Encoding.UTF8.GetString(line)}");
        }
        else if (!_gameFailed)
        {
            // No closure and no context text unless something fails: a steady frame allocates nothing.
            try
            {
                _runner.Frame(delta, _keys, mouse, _buttons, _graphics);
            }
            catch (Exception error)
            {
                Fail(error);
            }
        }
        if (_compileErrors is { } errors) CompileErrorBanner.Draw(_graphics.Screen, _runner.Game.Window.Size, errors);
        _runner.Game.Audio.DrainTo(_lines);
        if (!_gameFailed) _graphics.Camera(_runner.Game.Camera);
        _runner.Game.Window.WriteRequests(_lines);
        if (_runner.Game.QuitRequested && !_quitSent)
        {
            _quitSent = true;
            _lines.Raw(Tags.Quit);
        }
        ReportAllocations();
        _lines.Begin(Tags.EndFrame).Field(_frameNumber).End();
        return After.Answer;
    }

    /// <summary>
    /// "XSTATS|bytes": what this thread allocated since the previous frame's report (the
    /// first frame reports nothing, having no start to count from).
    /// </summary>
    private void ReportAllocations()
    {
        var now = GC.GetAllocatedBytesForCurrentThread();
        if (_allocatedAtLastFrame >= 0) _lines.Begin(Tags.XStats).Field(now - _allocatedAtLastFrame).End();
        // The report line itself is counted in the next frame's figure.
        _allocatedAtLastFrame = now;
    }

    private void Fail(Exception error)
    {
        if (_gameFailed) return;
        _gameFailed = true;
        ReportFailure(_runner.Callback ?? "Update", error);
    }

    /// <summary>GAME_FAILED|where|type|message, then GAME_STACK|line|method|file per frame of the game's own code.</summary>
    private void ReportFailure(string where, Exception error)
    {
        var message = error.Message.Replace("\r\n", "\n").Replace('\r', '\n');
        _lines.Begin(Tags.GameFailed).Field(where).Field(error.GetType().FullName ?? error.GetType().Name).EscapedTail(message).End();
        foreach (var (method, file, lineNumber) in GameFrames(error))
        {
            _lines.Begin(Tags.GameStack).Field(lineNumber).Field(method).Field(file).End();
        }
    }

    /// <summary>
    /// The frames of the exception's stack that lie in the game's assembly, innermost
    /// first; the engine's and the framework's frames only when the game has none.
    /// </summary>
    [UnconditionalSuppressMessage("Trimming", "IL2026",
        Justification = "The game's assembly is kept whole in a trimmed publish, so its frames keep their methods; " +
                        "a frame whose method was trimmed away is still reported, by its text.")]
    private IEnumerable<(string Method, string File, int Line)> GameFrames(Exception error)
    {
        var gameAssembly = _runner.Game.GetType().Assembly;
        var frames = new StackTrace(error, fNeedFileInfo: true).GetFrames();
        var own = frames.Where(frame => frame.GetMethod()?.DeclaringType?.Assembly == gameAssembly).ToList();
        var chosen = own.Count > 0 ? own : frames.ToList();
        foreach (var frame in chosen.Take(MaxReportedFrames))
        {
            var method = frame.GetMethod();
            if (method is null)
            {
                // Compiled ahead of time, a frame knows its method's name but no file or line.
                yield return (Clean(NativeFrameName(frame)), "(no file and line in a native build)", 0);
                continue;
            }
            var name = $"{method.DeclaringType?.FullName}.{method.Name}";
            yield return (Clean(name), Clean(frame.GetFileName() ?? string.Empty), Math.Max(0, frame.GetFileLineNumber()));
        }
    }

    // "Game.Scene.Update(Single) + 0x2a" (or "<unknown>"): the name without its offset.
    private static string NativeFrameName(StackFrame frame)
    {
        var text = frame.ToString().Trim();
        if (text.StartsWith("at ", StringComparison.Ordinal)) text = text[3..];
        var offset = text.IndexOf(" + 0x", StringComparison.Ordinal);
        text = offset > 0 ? text[..offset] : text;
        return text.Length > 0 ? text : "?";
    }

    // A field must not break the line it stands in.
    private static string Clean(string text) => text.Replace('|', '/').Replace('\n', ' ').Replace('\r', ' ');

    private void Flush() => _flush(_lines);
}
