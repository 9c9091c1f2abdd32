namespace Quorvane.ScriptHost;

/// <summary>
/// What a host may do beyond serving frames. A game's own executable never hot-reloads its
/// code (--watch belongs to the runtime-first start), so a published game switches code
/// reload off: the trimmer and the ahead-of-time compiler then drop the in-host compiler
/// (Roslyn) and the loader that finds a game by path, which the game does not carry.
/// </summary>
internal static class HostFeatures
{
    /// <summary>The switch's name, set by the game's build (runtimeconfig.json, trimmer).</summary>
    public const string CodeReloadSwitch = "Quorvane.ScriptHost.CodeReload";

    /// <summary>
    /// True unless switched off. The trimmer replaces this getter with a constant where the
    /// switch is off (ILLink.Substitutions.xml), which cuts every branch that reloads code.
    /// </summary>
    public static bool CodeReload => !AppContext.TryGetSwitch(CodeReloadSwitch, out var on) || on;
}
