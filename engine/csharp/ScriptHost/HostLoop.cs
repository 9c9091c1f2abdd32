using System.Diagnostics;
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
    internal static readonly string[] Extensions = { "draw", "frames", "audio", "input", "stats", "paths", "replay", "reload" };

    private readonly LineInput _input;
    private readonly Action<LineWriter> _flush;
    private readonly HostArguments? _arguments;
    private GameRunner _runner;
    private readonly LineWriter _lines = new();
    private readonly Graphics _graphics;
    private readonly List<int> _keys = new();
    private readonly List<int> _buttons = new();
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
    private readonly Handler[] _handlers;

    /// <summary>
    /// The real host: bytes in, bytes out, one write per answer or per 64 KiB piece of a
    /// long one (the runtime reads a busy frame while the game still draws it).
    /// </summary>
    /// <param name="arguments">What the host was started with; hot reload needs it to find the game again.</param>
    public HostLoop(Stream input, Stream output, GameRunner runner, HostArguments? arguments = null)
        : this(new StreamLineInput(input), lines => lines.FlushTo(output), runner, arguments)
    {
        _lines.SpillTo(output);
    }

    /// <summary>Over text, for tests and tools.</summary>
    public HostLoop(TextReader input, TextWriter output, GameRunner runner, HostArguments? arguments = null)
        : this(new TextLineInput(input), lines => lines.FlushTo(output), runner, arguments)
    {
    }

    private HostLoop(LineInput input, Action<LineWriter> flush, GameRunner runner, HostArguments? arguments)
    {
        _input = input;
        _flush = flush;
        _runner = runner;
        _arguments = arguments;
        _graphics = new Graphics(_lines, runner.Game.Settings.ProjectFolder, pathIds: true);
        _handlers = MakeHandlers();
        Log.Sink = _lines;
    }

    /// <summary>Runs until SHUTDOWN or end of input; returns the exit code.</summary>
    public int Run()
    {
        _lines.Raw(Tags.Extensions + "|" + string.Join(",", Extensions));
        _lines.Raw(Tags.Ready);
        Flush();
        while (_input.TryReadLine(out var line))
        {
            var after = Dispatch(line);
            if (after == After.Stop) break;
            if (after == After.Wait) continue;
            Flush();
            if (_swap is not null && _swap.ReportFirstFrame()) Flush();
        }
        Flush();
        _reloader?.Dispose();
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
        new(Tags.Frame.ToArray(), true, (line, _) => HandleFrame(line)),
        new(Tags.XInput.ToArray(), true, (_, fields) => { InputLines.HandleInput(fields, _runner.Game); return After.Wait; }),
        new(Tags.XPad.ToArray(), true, (_, fields) => { InputLines.HandlePad(fields, _runner.Game); return After.Wait; }),
        new(Tags.XTitle.ToArray(), true, (_, fields) => { InputLines.HandleTitle(fields, _runner.Game); return After.Wait; }),
        new(Tags.Start.ToArray(), false, (_, _) => HandleStart()),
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
        if (_arguments is null || _reloader is not null) return After.Answer;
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
        Log.Info($"Watching {Path.GetFullPath(folder)} for code changes; rebuilding {project}.");
        return After.Answer;
    }

    private void ApplyBuildOutcomes()
    {
        if (_reloader is null) return;
        while (_reloader.TryTakeOutcome(out var outcome))
        {
            if (!outcome.Succeeded)
            {
                foreach (var error in outcome.Errors) Log.Error(error);
                Log.Error($"The build failed ({outcome.Errors.Count} error(s)); the old code keeps running.");
                continue;
            }
            Reload(outcome);
        }
    }

    // Swaps in the freshly built game between two frames. Anything that goes wrong
    // leaves the old game running.
    private void Reload(BuildOutcome outcome)
    {
        if (_swap!.Swap(_runner, outcome) is not { } runner) return;
        _runner = runner;
        if (_gameFailed)
        {
            // The mended game takes over from the error screen.
            _gameFailed = false;
            _lines.Raw(Tags.GameResumed);
        }
        Log.Info($"Reloaded the game (build {outcome.Duration.TotalSeconds:0.0} s).");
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
    private IEnumerable<(string Method, string File, int Line)> GameFrames(Exception error)
    {
        var gameAssembly = _runner.Game.GetType().Assembly;
        var frames = new StackTrace(error, fNeedFileInfo: true).GetFrames();
        var own = frames.Where(frame => frame.GetMethod()?.DeclaringType?.Assembly == gameAssembly).ToList();
        var chosen = own.Count > 0 ? own : frames.ToList();
        foreach (var frame in chosen.Take(MaxReportedFrames))
        {
            var method = frame.GetMethod();
            var name = method is null ? "?" : $"{method.DeclaringType?.FullName}.{method.Name}";
            yield return (Clean(name), Clean(frame.GetFileName() ?? string.Empty), Math.Max(0, frame.GetFileLineNumber()));
        }
    }

    // A field must not break the line it stands in.
    private static string Clean(string text) => text.Replace('|', '/').Replace('\n', ' ').Replace('\r', ' ');

    private void Flush() => _flush(_lines);
}
