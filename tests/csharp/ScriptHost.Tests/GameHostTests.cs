using Quorvane.ScriptHost;
using Quorvane.Wire;

namespace Quorvane.Tests;

/// <summary>The parts of a game's own executable that need no runtime: its arguments and its settings.</summary>
public sealed class GameHostTests
{
    [Theory]
    // arguments | options passed on | project folder (relative to the current directory) | error text
    [InlineData("", "", null, null)]
    [InlineData("--headless|--frames|60|--screenshot|s.png", "--headless|--frames|60|--screenshot|s.png", null, null)]
    [InlineData("--frames=60|Game|Other", "--frames=60", "Game", null)]
    [InlineData("--seed|7|Game|--stats", "--seed|7|--stats", "Game", null)]
    [InlineData("--|--odd-folder", "", "--odd-folder", null)]
    [InlineData("--compare|--frames", "--compare|--frames", null, null)]
    [InlineData("--watch", "", null, "dotnet watch")]
    [InlineData("--host-pipes|3,4", "", null, "--host-pipes")]
    public void ArgumentsSplitIntoRuntimeOptionsAndTheProjectFolder(string given, string options, string? folder, string? error)
    {
        var args = given.Length == 0 ? Array.Empty<string>() : given.Split('|');
        var parsed = GameCommandLine.Parse(args);
        if (error is not null)
        {
            Assert.Contains(error, parsed.Error);
            return;
        }
        Assert.Null(parsed.Error);
        Assert.Equal(options.Length == 0 ? Array.Empty<string>() : options.Split('|'), parsed.Options);
        Assert.Equal(folder is null ? null : Path.GetFullPath(folder), parsed.ProjectFolder);
    }

    [Theory]
    // project.json | start scene | fixed delta time | x | y
    [InlineData("""{"startScene": "Menu", "fixedPhysicsFps": 30, "x": 1.5, "y": -2}""", "Menu", 1f / 30, 1.5f, -2f)]
    [InlineData("""{"fixedPhysicsFps": 0, "fixedDeltaTime": 0.01}""", "", 0.01f, 0f, 0f)]
    [InlineData("""{"fixedDeltaTime": 0.01}""", "", 1f / 60, 0f, 0f)]
    [InlineData("""{"startScene": 5, "x": "far", "fixedPhysicsFps": "fast"} // wrong shapes count as absent""", "", 1f / 60, 0f, 0f)]
    [InlineData("""{ not json""", "", 1f / 60, 0f, 0f)]
    [InlineData(null, "", 1f / 60, 0f, 0f)]
    public void SettingsAreReadByTheRuntimesRules(string? json, string scene, float fixedDeltaTime, float x, float y)
    {
        var folder = Directory.CreateTempSubdirectory("quorvane-settings-").FullName;
        try
        {
            if (json is not null) File.WriteAllText(Path.Combine(folder, "project.json"), json);
            var settings = ProjectSettings.Read(folder);
            Assert.Equal(new GameSettings(folder, scene, fixedDeltaTime, x, y), settings);
        }
        finally
        {
            Directory.Delete(folder, true);
        }
    }

    [Fact]
    public void AHostWithoutADebuggerSaysNothingOfIt()
    {
        var lines = new LineWriter();
        Assert.False(new HostNotices().Write(lines));
        Assert.Equal(0, lines.Written.Length);
    }
}
