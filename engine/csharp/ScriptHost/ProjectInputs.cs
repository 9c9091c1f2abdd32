using System.Diagnostics;
using System.Text.Json;
using Microsoft.CodeAnalysis;
using Microsoft.CodeAnalysis.CSharp;

namespace Quorvane.ScriptHost;

/// <summary>
/// What the game's real build compiles with (references, sources, language options), asked
/// of MSBuild once per watch, so the compiler inside the host makes the same program the
/// build would, without running the build.
/// </summary>
internal sealed record ProjectInputs(
    string ProjectFile, string AssemblyName, string TargetPath,
    IReadOnlyList<string> References, IReadOnlyList<string> Sources,
    CSharpParseOptions ParseOptions, CSharpCompilationOptions CompilationOptions)
{
    private static readonly TimeSpan QueryLimit = TimeSpan.FromSeconds(60);

    private static readonly string[] Properties =
    {
        "AssemblyName", "TargetPath", "LangVersion", "Nullable", "DefineConstants", "AllowUnsafeBlocks",
        "CheckForOverflowUnderflow", "OutputType", "TreatWarningsAsErrors", "NoWarn", "Optimize",
    };

    /// <summary>Null with the reason when MSBuild could not say (the host then rebuilds with dotnet build).</summary>
    public static ProjectInputs? Query(string projectFile, out string problem)
    {
        var start = new ProcessStartInfo(HotReloader.DotnetExecutable())
        {
            RedirectStandardOutput = true,
            RedirectStandardError = true,
            RedirectStandardInput = true,
            UseShellExecute = false,
            WorkingDirectory = Path.GetDirectoryName(projectFile)!,
        };
        foreach (var argument in new[] { "msbuild", projectFile, "-nologo", "-nodeReuse:false",
                     "-t:ResolveReferences;FindReferenceAssembliesForReferences",
                     "-getItem:ReferencePathWithRefAssemblies", "-getItem:Compile" })
        {
            start.ArgumentList.Add(argument);
        }
        foreach (var property in Properties) start.ArgumentList.Add("-getProperty:" + property);
        string text;
        try
        {
            using var process = Process.Start(start)!;
            process.StandardInput.Close();
            var output = process.StandardOutput.ReadToEndAsync();
            var errors = process.StandardError.ReadToEndAsync();
            if (!process.WaitForExit(QueryLimit))
            {
                process.Kill(entireProcessTree: true);
                problem = $"asking MSBuild for the project's inputs took over {QueryLimit.TotalSeconds:0} s";
                return null;
            }
            text = output.Result;
            if (process.ExitCode != 0)
            {
                problem = $"MSBuild could not evaluate {projectFile}: {(text + errors.Result).Trim()}";
                return null;
            }
        }
        catch (Exception error) when (error is InvalidOperationException or System.ComponentModel.Win32Exception or IOException)
        {
            problem = $"MSBuild could not be run: {error.Message}";
            return null;
        }
        try
        {
            return Parse(projectFile, text, out problem);
        }
        catch (Exception error) when (error is JsonException or KeyNotFoundException or InvalidOperationException)
        {
            problem = $"MSBuild's answer could not be read: {error.Message}";
            return null;
        }
    }

    private static ProjectInputs? Parse(string projectFile, string json, out string problem)
    {
        using var document = JsonDocument.Parse(json);
        var root = document.RootElement;
        var properties = root.GetProperty("Properties");
        string Property(string name) => properties.TryGetProperty(name, out var value) ? value.GetString() ?? "" : "";
        var items = root.GetProperty("Items");
        List<string> Paths(string item) => items.TryGetProperty(item, out var list)
            ? list.EnumerateArray().Select(entry => entry.GetProperty("FullPath").GetString()!).ToList()
            : new List<string>();

        var references = Paths("ReferencePathWithRefAssemblies");
        var sources = Paths("Compile");
        if (references.Count == 0 || sources.Count == 0)
        {
            problem = "MSBuild named no references or no sources";
            return null;
        }
        var language = LanguageVersion.Default;
        if (Property("LangVersion") is { Length: > 0 } version && !LanguageVersionFacts.TryParse(version, out language))
        {
            language = LanguageVersion.Default;
        }
        var symbols = Property("DefineConstants").Split(';', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries);
        var parse = new CSharpParseOptions(language, DocumentationMode.None, SourceCodeKind.Regular, symbols);
        var nullable = Property("Nullable").ToLowerInvariant() switch
        {
            "enable" => NullableContextOptions.Enable,
            "warnings" => NullableContextOptions.Warnings,
            "annotations" => NullableContextOptions.Annotations,
            _ => NullableContextOptions.Disable,
        };
        var kind = Property("OutputType").ToLowerInvariant() switch
        {
            "exe" => OutputKind.ConsoleApplication,
            "winexe" => OutputKind.WindowsApplication,
            _ => OutputKind.DynamicallyLinkedLibrary,
        };
        var suppressed = Property("NoWarn").Split(new[] { ';', ',' }, StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries)
            .Select(code => code.All(char.IsDigit) ? "CS" + code.PadLeft(4, '0') : code)
            .Distinct()
            .ToDictionary(code => code, _ => ReportDiagnostic.Suppress);
        var options = new CSharpCompilationOptions(kind,
            nullableContextOptions: nullable,
            allowUnsafe: Is(Property("AllowUnsafeBlocks")),
            checkOverflow: Is(Property("CheckForOverflowUnderflow")),
            optimizationLevel: Is(Property("Optimize")) ? OptimizationLevel.Release : OptimizationLevel.Debug,
            generalDiagnosticOption: Is(Property("TreatWarningsAsErrors")) ? ReportDiagnostic.Error : ReportDiagnostic.Default,
            specificDiagnosticOptions: suppressed,
            deterministic: true);
        problem = "";
        return new ProjectInputs(projectFile, Property("AssemblyName"), Property("TargetPath"), references, sources, parse, options);
    }

    private static bool Is(string value) => value.Equals("true", StringComparison.OrdinalIgnoreCase);

    /// <summary>The game's own source files (generated ones under obj/ left out): the set a change must keep for an in-host compile.</summary>
    public IEnumerable<string> OwnSources => Sources.Where(path => !IsBuildOutput(path));

    /// <summary>True for paths under a bin/ or obj/ folder of the project.</summary>
    public bool IsBuildOutput(string path)
    {
        var relative = Path.GetRelativePath(Path.GetDirectoryName(ProjectFile)!, path).Replace('\\', '/');
        return relative.StartsWith("obj/", StringComparison.Ordinal) || relative.StartsWith("bin/", StringComparison.Ordinal)
            || relative.Contains("/obj/", StringComparison.Ordinal) || relative.Contains("/bin/", StringComparison.Ordinal);
    }
}
