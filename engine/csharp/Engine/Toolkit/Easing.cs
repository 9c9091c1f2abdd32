namespace Quorvane;

/// <summary>
/// The shape of a tween's progress over its time. "In" starts slowly, "Out" ends
/// slowly, "InOut" does both. Back overshoots, Elastic springs, Bounce bounces.
/// </summary>
public enum Ease
{
#pragma warning disable CS1591 // the names are the usual easing curves
    Linear,
    QuadIn, QuadOut, QuadInOut,
    CubicIn, CubicOut, CubicInOut,
    QuartIn, QuartOut, QuartInOut,
    QuintIn, QuintOut, QuintInOut,
    SineIn, SineOut, SineInOut,
    ExpoIn, ExpoOut, ExpoInOut,
    CircIn, CircOut, CircInOut,
    BackIn, BackOut, BackInOut,
    ElasticIn, ElasticOut, ElasticInOut,
    BounceIn, BounceOut, BounceInOut,
#pragma warning restore CS1591
}

/// <summary>The easing curves as functions of progress: 0 maps to 0 and 1 to 1 for every curve.</summary>
public static class Easing
{
    private const float BackOvershoot = 1.70158f;

    /// <summary>The eased value of <paramref name="t"/>, which is clamped to 0..1 first.</summary>
    public static float Apply(Ease ease, float t)
    {
        if (!(t > 0f)) return 0f;   // NaN too
        if (t >= 1f) return 1f;
        return ease switch
        {
            Ease.Linear => t,
            Ease.QuadIn => t * t,
            Ease.QuadOut => Out(QuadIn, t),
            Ease.QuadInOut => InOut(QuadIn, t),
            Ease.CubicIn => t * t * t,
            Ease.CubicOut => Out(CubicIn, t),
            Ease.CubicInOut => InOut(CubicIn, t),
            Ease.QuartIn => t * t * t * t,
            Ease.QuartOut => Out(QuartIn, t),
            Ease.QuartInOut => InOut(QuartIn, t),
            Ease.QuintIn => t * t * t * t * t,
            Ease.QuintOut => Out(QuintIn, t),
            Ease.QuintInOut => InOut(QuintIn, t),
            Ease.SineIn => SineIn(t),
            Ease.SineOut => Out(SineIn, t),
            Ease.SineInOut => InOut(SineIn, t),
            Ease.ExpoIn => ExpoIn(t),
            Ease.ExpoOut => Out(ExpoIn, t),
            Ease.ExpoInOut => InOut(ExpoIn, t),
            Ease.CircIn => CircIn(t),
            Ease.CircOut => Out(CircIn, t),
            Ease.CircInOut => InOut(CircIn, t),
            Ease.BackIn => BackIn(t),
            Ease.BackOut => Out(BackIn, t),
            Ease.BackInOut => InOut(BackIn, t),
            Ease.ElasticIn => ElasticIn(t),
            Ease.ElasticOut => Out(ElasticIn, t),
            Ease.ElasticInOut => InOut(ElasticIn, t),
            Ease.BounceIn => Out(BounceOut, t),
            Ease.BounceOut => BounceOut(t),
            Ease.BounceInOut => InOut(BounceIn, t),
            _ => t,
        };
    }

    // Every curve is written once as its "In" form; Out and InOut mirror it.
    private static float Out(Func<float, float> easeIn, float t) => 1f - easeIn(1f - t);

    private static float InOut(Func<float, float> easeIn, float t) =>
        t < 0.5f ? easeIn(2f * t) / 2f : 1f - easeIn(2f - 2f * t) / 2f;

    private static float QuadIn(float t) => t * t;
    private static float CubicIn(float t) => t * t * t;
    private static float QuartIn(float t) => t * t * t * t;
    private static float QuintIn(float t) => t * t * t * t * t;
    private static float SineIn(float t) => 1f - MathF.Cos(t * MathF.PI / 2f);
    // Exact at the ends, where 2^(10t-10) is not quite 0.
    private static float ExpoIn(float t) => t <= 0f ? 0f : t >= 1f ? 1f : MathF.Pow(2f, 10f * t - 10f);
    private static float CircIn(float t) => 1f - MathF.Sqrt(MathF.Max(0f, 1f - t * t));
    private static float BackIn(float t) => t * t * ((BackOvershoot + 1f) * t - BackOvershoot);

    private static float ElasticIn(float t)
    {
        if (t <= 0f || t >= 1f) return t <= 0f ? 0f : 1f;
        return -MathF.Pow(2f, 10f * t - 10f) * MathF.Sin((t * 10f - 10.75f) * (2f * MathF.PI / 3f));
    }

    private static float BounceIn(float t) => 1f - BounceOut(1f - t);

    private static float BounceOut(float t)
    {
        const float n = 7.5625f, d = 2.75f;
        if (t < 1f / d) return n * t * t;
        if (t < 2f / d) return n * (t -= 1.5f / d) * t + 0.75f;
        if (t < 2.5f / d) return n * (t -= 2.25f / d) * t + 0.9375f;
        return n * (t -= 2.625f / d) * t + 0.984375f;
    }
}
