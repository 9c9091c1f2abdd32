using System.Runtime.InteropServices;

namespace Quorvane.ScriptHost;

/// <summary>The one POSIX call .NET does not offer: a polite SIGTERM to a child.</summary>
internal static class Signals
{
    private const int SigTerm = 15;

    public static void Terminate(int pid) => _ = Kill(pid, SigTerm);

    [DllImport("libc", EntryPoint = "kill", SetLastError = true)]
    private static extern int Kill(int pid, int signal);
}
