using System.Globalization;

namespace Quorvane.Tests;

public class ToolkitAllocationTests
{
    // bench/csharp/ToolkitBench's game: 1,000 particles, 10 tweens, a timer, a 10-widget menu,
    // input actions, and 200 bodies slid against walls and kept in a spatial hash.
    [Fact]
    public void SteadyToolkitFramesAllocateNothing()
    {
        var output = PerformanceTests.RunOverStreams(new ToolkitBench.BenchGame(), 240);
        var reports = output.Split('\n').Where(line => line.StartsWith("XSTATS|", StringComparison.Ordinal))
            .Select(line => long.Parse(line[7..], CultureInfo.InvariantCulture)).ToArray();
        Assert.Equal(239, reports.Length);
        // Once warm (first calls, buffers grown, the bodies settled into their back-and-forth
        // over cells the hash has met before): nothing.
        Assert.All(reports.Skip(130), bytes => Assert.Equal(0, bytes));
        Assert.Contains("XSPRITE|1|0|", output);   // the particles were drawn
        Assert.Contains("XTEXT|1000|1|", output);  // and the menu
    }
}
