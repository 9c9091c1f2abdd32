using System.Numerics;

namespace Quorvane;

/// <summary>
/// Runs tweens and timers on a clock: the game's own (<see cref="Game.Scheduler"/>,
/// advanced by each frame's delta before <see cref="Game.Update"/> and standing still
/// while <see cref="Game.Paused"/> is set), or one a game advances itself.
/// Advancing allocates nothing; callbacks may start, chain and cancel tasks.
/// </summary>
public sealed class Scheduler
{
    // One frame's step runs a task at most once, however it was reached (its own turn
    // in the list or the end of the task it waited for).
    private readonly List<Scheduled> _tasks = new();
    private long _tick;

    /// <summary>How many tasks are waiting or running.</summary>
    public int Count => _tasks.Count;

    /// <summary>A tween of a float from <paramref name="from"/> to <paramref name="to"/>
    /// over <paramref name="seconds"/>, handing each value to <paramref name="apply"/>.</summary>
    public Tween To(float from, float to, float seconds, Action<float> apply, Ease ease = Ease.Linear) =>
        Add(new ValueTween<float>(from, to, seconds, apply, ease, static (a, b, t) => a + (b - a) * t));

    /// <summary>A tween of a vector, each component eased alike.</summary>
    public Tween To(Vector2 from, Vector2 to, float seconds, Action<Vector2> apply, Ease ease = Ease.Linear) =>
        Add(new ValueTween<Vector2>(from, to, seconds, apply, ease, static (a, b, t) => a + (b - a) * t));

    /// <summary>A tween of a colour, alpha included (an eased value past 0..1 is held at the ends).</summary>
    public Tween To(Color from, Color to, float seconds, Action<Color> apply, Ease ease = Ease.Linear) =>
        Add(new ValueTween<Color>(from, to, seconds, apply, ease, static (a, b, t) => a.Lerp(b, t)));

    /// <summary>Calls <paramref name="action"/> once, <paramref name="seconds"/> from now.</summary>
    public Timer After(float seconds, Action action) => Add(new Timer(seconds, action, 1));

    /// <summary>Calls <paramref name="action"/> every <paramref name="seconds"/> (more than 0),
    /// <paramref name="times"/> times in all or, with -1, until cancelled.</summary>
    public Timer Every(float seconds, Action action, int times = -1)
    {
        if (!(seconds > 0f) || !float.IsFinite(seconds))
        {
            throw new ArgumentOutOfRangeException(nameof(seconds), seconds, "A repeating timer needs an interval above 0 seconds.");
        }
        if (times == 0 || times < -1) throw new ArgumentOutOfRangeException(nameof(times), times, "times is -1 (forever) or 1 or more.");
        return Add(new Timer(seconds, action, times));
    }

    /// <summary>Advances every task by <paramref name="seconds"/> (0 or more; NaN and negative values count as 0).</summary>
    public void Advance(float seconds)
    {
        if (!(seconds > 0f)) seconds = 0f;
        if (float.IsPositiveInfinity(seconds)) seconds = float.MaxValue;
        _tick++;
        // Tasks started by callbacks join the list behind the bound and begin next time.
        var count = _tasks.Count;
        for (var i = 0; i < count; i++)
        {
            var task = _tasks[i];
            if (task.Finished || task.Waiting || task.LastTick == _tick) continue;
            Run(task, seconds);
        }
        _tasks.RemoveAll(static task => task.Finished);
    }

    /// <summary>Cancels every task; none of their completion callbacks run.</summary>
    public void CancelAll()
    {
        foreach (var task in _tasks) task.MarkCancelled();
        _tasks.Clear();
    }

    /// <summary>Cancels the tasks started while <paramref name="owner"/> was the current scene.</summary>
    internal void CancelOwnedBy(Scene owner)
    {
        foreach (var task in _tasks)
        {
            if (ReferenceEquals(task.Owner, owner)) task.Cancel();
        }
        _tasks.RemoveAll(static task => task.Finished);
    }

    private T Add<T>(T task) where T : Scheduled
    {
        task.Attach(this);
        _tasks.Add(task);
        return task;
    }

    private void Run(Scheduled task, float seconds)
    {
        task.LastTick = _tick;
        var left = task.Step(seconds);
        if (left < 0f || task.Finished) return;
        task.Finish();
        // What the step did not need goes to the tasks that waited for it.
        if (task.Followers is not { } followers) return;
        foreach (var next in followers)
        {
            if (next.Finished || next.LastTick == _tick) continue;
            next.Predecessor = null;
            Run(next, left);
        }
    }
}

/// <summary>A tween or a timer: something a <see cref="Scheduler"/> runs until it ends or is cancelled.</summary>
public abstract class Scheduled
{
    private Action? _onComplete;
    private Scheduler? _scheduler;

    internal Scheduled? Predecessor;
    internal List<Scheduled>? Followers;
    internal long LastTick;
    internal Scene? Owner;

    /// <summary>True until the task has ended or was cancelled.</summary>
    public bool IsActive => !Finished;

    /// <summary>True once <see cref="Cancel"/> stopped it.</summary>
    public bool IsCancelled { get; private set; }

    internal bool Finished { get; private set; }

    internal bool Waiting => Predecessor is { Finished: false };

    internal void Attach(Scheduler scheduler)
    {
        _scheduler = scheduler;
        Owner = Game.Active?.CurrentScene;
    }

    /// <summary>Calls <paramref name="action"/> when the task ends by itself (not when cancelled).</summary>
    public void OnComplete(Action action) => _onComplete += action ?? throw new ArgumentNullException(nameof(action));

    /// <summary>
    /// Makes <paramref name="next"/> wait until this task has ended, then start with the
    /// time left over from that frame; returns <paramref name="next"/>, so calls chain into a
    /// sequence: <c>a.Then(b).Then(c)</c>. Cancelling this task cancels what follows it.
    /// </summary>
    /// <exception cref="ArgumentException"><paramref name="next"/> belongs to another scheduler,
    /// already waits for a task, has started, or would wait for itself.</exception>
    public T Then<T>(T next) where T : Scheduled
    {
        ArgumentNullException.ThrowIfNull(next);
        if (next._scheduler != _scheduler) throw new ArgumentException("Both tasks must run on the same scheduler.", nameof(next));
        if (next.Predecessor is not null) throw new ArgumentException("The task already waits for another one.", nameof(next));
        if (next.LastTick != 0) throw new ArgumentException("The task has already started.", nameof(next));
        for (var task = (Scheduled?)this; task is not null; task = task.Predecessor)
        {
            if (ReferenceEquals(task, next)) throw new ArgumentException("A task cannot wait for itself.", nameof(next));
        }
        next.Predecessor = this;
        (Followers ??= new List<Scheduled>()).Add(next);
        if (IsCancelled) next.Cancel();
        return next;
    }

    /// <summary>Stops the task where it is, and every task chained after it; no completion callback runs.</summary>
    public void Cancel()
    {
        if (Finished && IsCancelled) return;
        var ended = Finished;
        MarkCancelled();
        if (ended) return;
        if (Followers is { } followers)
        {
            foreach (var next in followers) next.Cancel();
        }
    }

    internal void MarkCancelled()
    {
        if (Finished) return;
        IsCancelled = true;
        Finished = true;
    }

    internal void Finish()
    {
        Finished = true;
        _onComplete?.Invoke();
    }

    /// <summary>Advances by <paramref name="seconds"/>; returns the seconds left over when the task
    /// ended within them, or a negative number while it goes on.</summary>
    internal abstract float Step(float seconds);
}

/// <summary>
/// Values moving from a start to an end over a time: made by <see cref="Tween.To(float, float, float, Action{float}, Ease)"/>
/// and its overloads (on the game's clock) or by a <see cref="Scheduler"/>. Settings chain:
/// <c>Tween.To(0f, 1f, 0.5f, v => _alpha = v, Ease.QuadOut).Delay(0.2f).Repeat(-1, yoyo: true)</c>.
/// </summary>
public abstract class Tween : Scheduled
{
    private float _delay;
    private int _repeatsLeft;
    private bool _yoyo;
    private float _time;
    private long _play;

    private protected Tween(float seconds, Ease ease)
    {
        if (float.IsNaN(seconds) || seconds < 0f) throw new ArgumentOutOfRangeException(nameof(seconds), seconds, "A tween lasts 0 seconds or more.");
        Duration = seconds;
        Easing = ease;
    }

    /// <summary>Seconds of one play.</summary>
    public float Duration { get; }

    /// <summary>The easing curve.</summary>
    public Ease Easing { get; }

    /// <summary>Progress of the current play, 0 to 1, before easing.</summary>
    public float Progress => Duration > 0f ? Math.Clamp(_time / Duration, 0f, 1f) : (Finished ? 1f : 0f);

    /// <summary>A tween of a float on the game's clock (see <see cref="Game.Scheduler"/>).</summary>
    /// <exception cref="InvalidOperationException">No game is running on this thread.</exception>
    public static Tween To(float from, float to, float seconds, Action<float> apply, Ease ease = Ease.Linear) =>
        Game.CurrentScheduler(nameof(Tween) + "." + nameof(To)).To(from, to, seconds, apply, ease);

    /// <summary>A tween of a vector on the game's clock.</summary>
    /// <exception cref="InvalidOperationException">No game is running on this thread.</exception>
    public static Tween To(Vector2 from, Vector2 to, float seconds, Action<Vector2> apply, Ease ease = Ease.Linear) =>
        Game.CurrentScheduler(nameof(Tween) + "." + nameof(To)).To(from, to, seconds, apply, ease);

    /// <summary>A tween of a colour on the game's clock.</summary>
    /// <exception cref="InvalidOperationException">No game is running on this thread.</exception>
    public static Tween To(Color from, Color to, float seconds, Action<Color> apply, Ease ease = Ease.Linear) =>
        Game.CurrentScheduler(nameof(Tween) + "." + nameof(To)).To(from, to, seconds, apply, ease);

    /// <summary>A chain of tasks that run one after the other; returns the first (cancelling it cancels all).</summary>
    public static Scheduled Sequence(params Scheduled[] steps)
    {
        ArgumentNullException.ThrowIfNull(steps);
        if (steps.Length == 0) throw new ArgumentException("A sequence needs at least one step.", nameof(steps));
        for (var i = 1; i < steps.Length; i++) steps[i - 1].Then(steps[i]);
        return steps[0];
    }

    /// <summary>Waits <paramref name="seconds"/> before the tween starts (counted from its turn in a sequence).</summary>
    public Tween Delay(float seconds)
    {
        _delay = float.IsFinite(seconds) && seconds > 0f ? seconds : 0f;
        return this;
    }

    /// <summary>Plays <paramref name="times"/> more times after the first (-1: until cancelled);
    /// with <paramref name="yoyo"/> every second play runs backwards.</summary>
    public Tween Repeat(int times = -1, bool yoyo = false)
    {
        if (times < -1) throw new ArgumentOutOfRangeException(nameof(times), times, "times is -1 (forever), 0 or more.");
        _repeatsLeft = times;
        _yoyo = yoyo;
        return this;
    }

    internal sealed override float Step(float seconds)
    {
        if (_delay > 0f)
        {
            var used = MathF.Min(_delay, seconds);
            _delay -= used;
            seconds -= used;
            if (_delay > 0f) return -1f;
        }
        // A play of no length ends at once, repeats or not: it cannot fill any time.
        if (Duration <= 0f)
        {
            Apply(_yoyo && _repeatsLeft != 0 && _repeatsLeft % 2 == 1 ? 0f : 1f);
            return seconds;
        }
        _time += seconds;
        if (_time >= Duration)
        {
            var plays = MathF.Floor(_time / Duration);
            if (_repeatsLeft >= 0 && plays > _repeatsLeft)
            {
                // The last play ends within this step.
                _play += _repeatsLeft;
                _time -= _repeatsLeft * Duration;
                _repeatsLeft = 0;
                var left = _time - Duration;
                _time = Duration;
                Apply(Backwards ? 0f : 1f);
                return left;
            }
            _time -= plays * Duration;
            _play += (long)plays;
            if (_repeatsLeft > 0) _repeatsLeft -= (int)plays;
        }
        var t = _time / Duration;
        Apply(Backwards ? 1f - t : t);
        return -1f;
    }

    private bool Backwards => _yoyo && (_play & 1) == 1;

    private void Apply(float progress) => ApplyEased(Quorvane.Easing.Apply(Easing, progress));

    private protected abstract void ApplyEased(float t);
}

internal sealed class ValueTween<T> : Tween
{
    private readonly T _from;
    private readonly T _to;
    private readonly Action<T> _apply;
    private readonly Func<T, T, float, T> _mix;

    public ValueTween(T from, T to, float seconds, Action<T> apply, Ease ease, Func<T, T, float, T> mix) : base(seconds, ease)
    {
        _from = from;
        _to = to;
        _apply = apply ?? throw new ArgumentNullException(nameof(apply));
        _mix = mix;
    }

    private protected override void ApplyEased(float t) => _apply(_mix(_from, _to, t));
}

/// <summary>A callback after a time, once or repeatedly: <see cref="After"/> and <see cref="Every"/> on
/// the game's clock, or through a <see cref="Scheduler"/>.</summary>
public sealed class Timer : Scheduled
{
    // A long stall fires a short interval many times; beyond this the rest is dropped.
    private const int MaxFiresPerStep = 1000;
    private readonly float _interval;
    private readonly Action _action;
    private int _timesLeft;
    private float _left;

    internal Timer(float seconds, Action action, int times)
    {
        _action = action ?? throw new ArgumentNullException(nameof(action));
        _interval = float.IsFinite(seconds) && seconds > 0f ? seconds : 0f;
        _left = _interval;
        _timesLeft = times;
    }

    /// <summary>Seconds until the next call.</summary>
    public float Remaining => MathF.Max(0f, _left);

    /// <summary>Calls <paramref name="action"/> once, <paramref name="seconds"/> from now, on the game's clock.</summary>
    /// <exception cref="InvalidOperationException">No game is running on this thread.</exception>
    public static Timer After(float seconds, Action action) =>
        Game.CurrentScheduler(nameof(Timer) + "." + nameof(After)).After(seconds, action);

    /// <summary>Calls <paramref name="action"/> every <paramref name="seconds"/> on the game's clock,
    /// <paramref name="times"/> times or, with -1, until cancelled.</summary>
    /// <exception cref="InvalidOperationException">No game is running on this thread.</exception>
    public static Timer Every(float seconds, Action action, int times = -1) =>
        Game.CurrentScheduler(nameof(Timer) + "." + nameof(Every)).Every(seconds, action, times);

    internal override float Step(float seconds)
    {
        _left -= seconds;
        for (var fired = 0; _left <= 0f && fired < MaxFiresPerStep; fired++)
        {
            _action();
            if (IsCancelled) return -1f;
            if (_timesLeft > 0 && --_timesLeft == 0) return -_left;
            _left += _interval;
        }
        if (_left <= 0f) _left = _interval;
        return -1f;
    }
}
