using System.Numerics;

namespace Quorvane.Tests;

public class TweenTests
{
    [Fact]
    public void EveryEaseStartsAtZeroEndsAtOneAndClampsItsInput()
    {
        foreach (var ease in Enum.GetValues<Ease>())
        {
            Assert.Equal(0f, Easing.Apply(ease, 0f));
            Assert.Equal(1f, Easing.Apply(ease, 1f));
            Assert.Equal(0f, Easing.Apply(ease, -3f));
            Assert.Equal(1f, Easing.Apply(ease, 7f));
            Assert.Equal(0f, Easing.Apply(ease, float.NaN));
            Assert.True(float.IsFinite(Easing.Apply(ease, 0.37f)), ease.ToString());
        }
        // A few known values of the usual curves.
        Assert.Equal(0.25f, Easing.Apply(Ease.QuadIn, 0.5f), 5);
        Assert.Equal(0.75f, Easing.Apply(Ease.QuadOut, 0.5f), 5);
        Assert.Equal(0.5f, Easing.Apply(Ease.CubicInOut, 0.5f), 5);
        Assert.Equal(0.5f, Easing.Apply(Ease.SineInOut, 0.5f), 5);
        Assert.True(Easing.Apply(Ease.BackIn, 0.2f) < 0f);          // it backs up first
        Assert.True(Easing.Apply(Ease.ElasticOut, 0.1f) > 1f);      // and springs past the end
        Assert.Equal(0.75f, Easing.Apply(Ease.BounceOut, 1.5f / 2.75f), 4);
    }

    [Fact]
    public void ATweenReachesItsEndExactlyAndHandsTheRestToTheNextStep()
    {
        var clock = new Scheduler();
        var values = new List<float>();
        var after = new List<float>();
        var completed = 0;
        var first = clock.To(0f, 10f, 1f, values.Add);
        first.OnComplete(() => completed++);
        var second = first.Then(clock.To(100f, 200f, 1f, after.Add));
        clock.Advance(0.5f);
        clock.Advance(0.75f);   // the first ends 0.25 s into this step; the second gets those 0.25 s
        Assert.Equal(new[] { 5f, 10f }, values);
        Assert.Equal(1, completed);
        Assert.Equal(125f, Assert.Single(after), 3);
        clock.Advance(10f);
        Assert.Equal(200f, after[^1]);
        Assert.False(second.IsActive);
        Assert.Equal(0, clock.Count);
    }

    [Fact]
    public void DelayRepeatAndYoyoFollowTheClock()
    {
        var clock = new Scheduler();
        var seen = new List<float>();
        var tween = clock.To(0f, 1f, 1f, seen.Add).Delay(0.5f).Repeat(2, yoyo: true);
        clock.Advance(0.25f);
        Assert.Empty(seen);                        // still waiting
        clock.Advance(0.75f);                      // 0.5 s into the first play
        clock.Advance(1f);                         // 0.5 s into the second, backwards
        clock.Advance(1f);                         // 0.5 s into the third, forwards
        Assert.Equal(new[] { 0.5f, 0.5f, 0.5f }, seen);
        clock.Advance(0.25f);
        Assert.Equal(0.75f, seen[^1], 5);
        clock.Advance(5f);                         // ends forwards: three plays
        Assert.Equal(1f, seen[^1]);
        Assert.False(tween.IsActive);

        // An even number of yoyo plays ends where it started; a long stall skips whole plays.
        var back = new List<float>();
        clock.To(0f, 1f, 1f, back.Add).Repeat(3, yoyo: true);
        clock.Advance(3.5f);
        Assert.Equal(0.5f, back[^1], 5);           // the fourth play, backwards, halfway
        clock.Advance(1f);
        Assert.Equal(0f, back[^1]);
    }

    [Fact]
    public void VectorAndColourTweensMixTheirParts()
    {
        var clock = new Scheduler();
        Vector2 position = default;
        Color colour = default;
        clock.To(new Vector2(0, 10), new Vector2(10, 30), 2f, value => position = value);
        clock.To(Color.Black, new Color(200, 100, 50, 0), 2f, value => colour = value, Ease.Linear);
        clock.Advance(1f);
        Assert.Equal(new Vector2(5, 20), position);
        Assert.Equal(new Color(100, 50, 25, 128), colour);
    }

    [Fact]
    public void CancellingStopsTheTaskAndEverythingChainedAfterIt()
    {
        var clock = new Scheduler();
        var calls = new List<string>();
        var a = clock.After(1f, () => calls.Add("a"));
        var b = a.Then(clock.After(1f, () => calls.Add("b")));
        var c = b.Then(clock.To(0f, 1f, 1f, _ => calls.Add("c")));
        b.OnComplete(() => calls.Add("b done"));
        clock.Advance(1f);
        b.Cancel();
        clock.Advance(5f);
        Assert.Equal(new[] { "a" }, calls);
        Assert.True(b.IsCancelled);
        Assert.True(c.IsCancelled);
        Assert.Equal(0, clock.Count);

        // A callback may cancel its own timer and start new tasks; those begin on the next step.
        var ticks = 0;
        Timer? every = null;
        every = clock.Every(0.1f, () =>
        {
            if (++ticks == 3) every!.Cancel();
            clock.After(0f, () => calls.Add("spawned"));
        });
        clock.Advance(1f);
        Assert.Equal(3, ticks);
        Assert.DoesNotContain("spawned", calls);
        clock.Advance(0f);
        Assert.Equal(3, calls.Count(call => call == "spawned"));
    }

    [Fact]
    public void TimersFireOncePerIntervalCrossedWithinACap()
    {
        var clock = new Scheduler();
        var fired = 0;
        var once = 0;
        clock.Every(0.25f, () => fired++, times: 3);
        clock.After(0.5f, () => once++);
        clock.Advance(0.6f);
        Assert.Equal(2, fired);
        Assert.Equal(1, once);
        clock.Advance(100f);
        Assert.Equal(3, fired);
        Assert.Equal(1, once);

        var many = 0;
        clock.Every(1e-6f, () => many++);
        clock.Advance(10f);                  // a stall does not run a million callbacks
        Assert.Equal(1000, many);
        clock.Advance(float.NaN);            // nothing moves on a delta that is no number
        clock.Advance(-1f);
        Assert.Equal(1000, many);
    }

    [Fact]
    public void BadArgumentsAreRefusedWithTheirNames()
    {
        var clock = new Scheduler();
        Assert.Equal("seconds", Assert.Throws<ArgumentOutOfRangeException>(() => clock.Every(0f, () => { })).ParamName);
        Assert.Equal("times", Assert.Throws<ArgumentOutOfRangeException>(() => clock.Every(1f, () => { }, 0)).ParamName);
        Assert.Equal("seconds", Assert.Throws<ArgumentOutOfRangeException>(() => clock.To(0f, 1f, -1f, _ => { })).ParamName);
        var a = clock.To(0f, 1f, 1f, _ => { });
        var b = clock.To(0f, 1f, 1f, _ => { });
        a.Then(b);
        Assert.Throws<ArgumentException>(() => b.Then(a));                        // a loop
        Assert.Throws<ArgumentException>(() => a.Then(new Scheduler().After(1f, () => { })));
        var zero = new List<float>();
        clock.To(3f, 4f, 0f, zero.Add).Repeat(-1);                                 // cannot fill any time: ends at once
        clock.Advance(0.1f);
        Assert.Equal(new[] { 4f }, zero);
    }

    [Fact]
    public void TheGamesClockPausesAndEndsTheTweensOfASceneItLeaves()
    {
        var game = new ProbeGame();
        game.Register("Other");
        float value = -1;
        var ticks = 0;
        Tween? sceneTween = null;
        game.OnLoad = g => Timer.Every(0.1f, () => ticks++);   // before any scene: the game's own
        var harness = new ToolkitHarness(game);
        game.OnUpdate = (g, _) =>
        {
            if (g.FrameNumber == 1) sceneTween = Tween.To(0f, 1f, 1f, v => value = v);
        };
        harness.Frame(0.1f);                     // tween made in Update: it starts next frame
        Assert.Equal(-1f, value);
        harness.Frame(0.25f);
        Assert.Equal(0.25f, value, 5);
        game.Paused = true;
        harness.Frame(0.5f);
        Assert.Equal(0.25f, value, 5);
        game.Paused = false;
        var before = ticks;
        game.Switch("Other");
        harness.Frame(0.25f);                    // the scene left: its tween ends, the game's timer goes on
        Assert.True(sceneTween!.IsCancelled);
        Assert.Equal(0.25f, value, 5);
        Assert.True(ticks > before);
    }

    [Fact]
    public void TheStaticFormsNeedARunningGame()
    {
        var thread = new Thread(() =>
        {
            var error = Assert.Throws<InvalidOperationException>(() => Tween.To(0f, 1f, 1f, _ => { }));
            Assert.Contains("Tween.To runs on the game's clock", error.Message);
            Assert.Throws<InvalidOperationException>(() => Timer.After(1f, () => { }));
        });
        thread.Start();
        thread.Join();
    }
}
