using System.Diagnostics;
using System.Globalization;
using Quorvane.Wire;

namespace Quorvane.ScriptHost;

/// <summary>
/// Tells the runtime which callback of the game has not returned, while the frame
/// loop is stuck in it (an endless loop in Update answers nothing for ever). A
/// thread of its own looks at the loop a few times a second; it writes
/// <c>GAME_BUSY|where|milliseconds|scene</c> once a callback has run for
/// <see cref="ReportAfter"/>, then once a second, and never while a debugger is
/// attached (a game held at a breakpoint is not stuck). The loop marks each frame
/// with two field writes, so a steady frame still allocates nothing.
/// </summary>
internal sealed class CallbackWatchdog : IDisposable
{
    /// <summary>Well under the runtime's hang limit, far above any sound frame.</summary>
    internal static TimeSpan ReportAfter { get; set; } = TimeSpan.FromSeconds(2);

    private static readonly TimeSpan Look = TimeSpan.FromMilliseconds(100);
    private static readonly TimeSpan Repeat = TimeSpan.FromSeconds(1);

    private readonly Func<(string? Callback, string? Scene)> _where;
    private readonly Action<string> _writeLine;
    private readonly Thread _thread;
    private readonly ManualResetEventSlim _stop = new();
    private long _busySince;  // Stopwatch timestamp of the frame's start; 0 between frames

    /// <param name="where">The callback running now and the current scene, read from the watchdog's thread.</param>
    /// <param name="writeLine">Writes one whole line to the runtime; must be safe beside the loop's own writes.</param>
    public CallbackWatchdog(Func<(string? Callback, string? Scene)> where, Action<string> writeLine)
    {
        _where = where;
        _writeLine = writeLine;
        _thread = new Thread(Watch) { IsBackground = true, Name = "Quorvane callback watchdog" };
        _thread.Start();
    }

    /// <summary>The loop enters the game's code.</summary>
    public void Enter() => Volatile.Write(ref _busySince, Stopwatch.GetTimestamp());

    /// <summary>The loop is back from the game's code.</summary>
    public void Leave() => Volatile.Write(ref _busySince, 0);

    private void Watch()
    {
        long reportedFor = 0;
        var lastReport = TimeSpan.Zero;
        while (!_stop.Wait(Look))
        {
            var since = Volatile.Read(ref _busySince);
            if (since == 0 || Debugger.IsAttached) continue;
            var busy = Stopwatch.GetElapsedTime(since);
            if (busy < ReportAfter) continue;
            if (since == reportedFor && busy - lastReport < Repeat) continue;
            reportedFor = since;
            lastReport = busy;
            var (callback, scene) = _where();
            var where = callback is "Load" or "FixedUpdate" or "Update" or "Draw" ? callback : "Update";
            var milliseconds = ((long)busy.TotalMilliseconds).ToString(CultureInfo.InvariantCulture);
            try
            {
                _writeLine($"{Tags.GameBusy}|{where}|{milliseconds}|{(scene ?? string.Empty).Replace('\n', ' ').Replace('\r', ' ')}");
            }
            catch (IOException)
            {
                return;  // the runtime has gone
            }
        }
    }

    public void Dispose()
    {
        _stop.Set();
        _thread.Join(TimeSpan.FromSeconds(1));
    }
}
