using System.Collections.Immutable;
using System.Diagnostics;
using System.Reflection;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using System.Text;
using Microsoft.CodeAnalysis;
using Microsoft.CodeAnalysis.CSharp;
using Microsoft.CodeAnalysis.Emit;

namespace Quorvane.ScriptHost;

/// <summary>What compiling a saved edit inside the host gave.</summary>
internal abstract record CompiledEdit(long SavedAt, TimeSpan Compile)
{
    /// <summary>The edit does not compile; the running code stays.</summary>
    public sealed record Failed(IReadOnlyList<string> Errors, long SavedAt, TimeSpan Compile) : CompiledEdit(SavedAt, Compile);

    /// <summary>Method bodies changed: a delta for the running assembly, which keeps every object.</summary>
    public sealed record Delta(byte[] Metadata, byte[] IL, byte[] Pdb, IReadOnlyList<string> Methods, long SavedAt, TimeSpan Compile)
        : CompiledEdit(SavedAt, Compile);

    /// <summary>The shape of the code changed (a field, a signature, a type): a whole new assembly to swap in.</summary>
    public sealed record Image(byte[] Pe, byte[] Pdb, string Reason, long SavedAt, TimeSpan Compile) : CompiledEdit(SavedAt, Compile);
}

/// <summary>
/// The C# compiler kept warm inside the host, so a saved edit reaches the game in well under a
/// second instead of a full dotnet build. It holds the compilation of the code that runs now
/// and, where that code was loaded from an image it can match, the baseline that .NET's
/// metadata update needs: an edit inside method bodies then becomes a delta applied to the
/// running assembly (the game's objects and their state stay); any other edit becomes a new
/// assembly for the usual swap. Not thread-safe: the watcher's thread compiles, and the frame
/// loop reports back (Applied, Swapped) only while no compile runs.
/// </summary>
internal sealed class FastCompiler
{
    // Portable PDB records that carry edit-and-continue maps of a method.
    private static readonly Guid LocalSlotMap = new("755F52A8-91C5-45BE-B4B8-209571E552BD");
    private static readonly Guid LambdaMap = new("A643004C-0240-496F-A783-30D64F4979DE");
    private static readonly Guid StateMachineMap = new("8B78CD68-2EDE-420B-980B-E15884B8AAA3");

    private readonly ProjectInputs _inputs;
    private CSharpCompilation _running;
    private EmitBaseline? _baseline;
    private string? _noDeltaReason;
    // The edit compiled last and not yet reported back: the code that runs once it is applied.
    private CSharpCompilation? _pending;
    private EmitBaseline? _pendingBaseline;

    private FastCompiler(ProjectInputs inputs, CSharpCompilation running)
    {
        _inputs = inputs;
        _running = running;
    }

    public ProjectInputs Inputs => _inputs;

    /// <summary>
    /// The compiler for the code that runs now: <paramref name="running"/>, loaded from
    /// <paramref name="assemblyPath"/>. Compiling every source once here is what makes later
    /// edits fast (the compiler's own code is warm by then).
    /// </summary>
    public static FastCompiler Create(ProjectInputs inputs, Assembly running, string assemblyPath)
    {
        // The compiler's picture of the running code is read from the sources: one saved after
        // the build would make the first edit look like no edit at all.
        var built = File.GetLastWriteTimeUtc(assemblyPath);
        if (inputs.OwnSources.FirstOrDefault(path => File.Exists(path) && File.GetLastWriteTimeUtc(path) > built) is { } newer)
        {
            throw new InvalidOperationException($"{Path.GetFileName(newer)} changed after the game was built");
        }
        var trees = inputs.Sources.Where(File.Exists).Select(path => Parse(inputs, path, File.ReadAllText(path))).ToList();
        var references = inputs.References.Select(path => (MetadataReference)MetadataReference.CreateFromFile(path)).ToList();
        var compilation = CSharpCompilation.Create(inputs.AssemblyName, trees, references, inputs.CompilationOptions);
        var compiler = new FastCompiler(inputs, compilation);
        compiler.Rebase(running, File.ReadAllBytes(assemblyPath), ReadIfExists(Path.ChangeExtension(assemblyPath, ".pdb")), compilation);
        // Warm the binder and the emitter on the whole program once, off the frame loop: the
        // first edit would otherwise pay seconds for the compiler's own start.
        _ = compilation.GetDiagnostics();
        if (compiler._baseline is { } baseline)
        {
            using var metadata = new MemoryStream();
            using var il = new MemoryStream();
            using var pdb = new MemoryStream();
            _ = compilation.EmitDifference(baseline, Array.Empty<SemanticEdit>(), _ => false, metadata, il, pdb);
        }
        return compiler;
    }

    private static byte[]? ReadIfExists(string path) => File.Exists(path) ? File.ReadAllBytes(path) : null;

    private static SyntaxTree Parse(ProjectInputs inputs, string path, string text) =>
        CSharpSyntaxTree.ParseText(text, inputs.ParseOptions, path, Encoding.UTF8);

    /// <summary>The code that runs is now <paramref name="assembly"/>, made from <paramref name="pe"/> (a swap, or the start).</summary>
    private void Rebase(Assembly assembly, byte[] pe, byte[]? pdb, CSharpCompilation compilation)
    {
        _running = compilation;
        _baseline = null;
        _noDeltaReason = null;
        if (!MetadataUpdater.IsSupported)
        {
            _noDeltaReason = "this .NET runtime does not apply edits to running code (it was not started for hot reload)";
            return;
        }
        if (pdb is null)
        {
            _noDeltaReason = "the running game has no .pdb beside it";
            return;
        }
        var module = ModuleMetadata.CreateFromImage(pe);
        if (module.GetModuleVersionId() != assembly.ManifestModule.ModuleVersionId)
        {
            _noDeltaReason = "the game on disk is not the one that runs (it was rebuilt meanwhile)";
            return;
        }
        if (IsOptimized(assembly))
        {
            _noDeltaReason = "the running game is an optimized (Release) build";
            return;
        }
        var peReader = new PEReader(ImmutableArray.Create(pe));
        var metadata = peReader.GetMetadataReader();
        var symbols = MetadataReaderProvider.FromPortablePdbImage(ImmutableArray.Create(pdb)).GetMetadataReader();
        ImmutableArray<byte> Record(MethodDefinitionHandle method, Guid kind)
        {
            foreach (var handle in symbols.GetCustomDebugInformation(method))
            {
                var information = symbols.GetCustomDebugInformation(handle);
                if (symbols.GetGuid(information.Kind) == kind) return symbols.GetBlobContent(information.Value);
            }
            return default;
        }
        _baseline = EmitBaseline.CreateInitialBaseline(compilation, module,
            method => EditAndContinueMethodDebugInformation.Create(
                Record(method, LocalSlotMap), Record(method, LambdaMap), Record(method, StateMachineMap)),
            method =>
            {
                var definition = metadata.GetMethodDefinition(method);
                return definition.RelativeVirtualAddress == 0
                    ? default
                    : peReader.GetMethodBody(definition.RelativeVirtualAddress).LocalSignature;
            },
            hasPortableDebugInformation: true);
    }

    private static bool IsOptimized(Assembly assembly) =>
        assembly.GetCustomAttribute<DebuggableAttribute>() is not { IsJITOptimizerDisabled: true };

    /// <summary>
    /// True when the sources on disk are still the set the last build compiled (only their
    /// texts changed); otherwise a real build must run.
    /// </summary>
    public bool SameSourceSet(out string difference)
    {
        var folder = Path.GetDirectoryName(_inputs.ProjectFile)!;
        var onDisk = Directory.EnumerateFiles(folder, "*.cs", SearchOption.AllDirectories)
            .Where(path => !_inputs.IsBuildOutput(path)).Select(Path.GetFullPath).ToHashSet(StringComparer.Ordinal);
        var known = _inputs.OwnSources.Select(Path.GetFullPath).ToHashSet(StringComparer.Ordinal);
        if (onDisk.SetEquals(known))
        {
            difference = "";
            return true;
        }
        var added = onDisk.Except(known).FirstOrDefault();
        difference = added is not null
            ? $"{Path.GetFileName(added)} is new"
            : $"{Path.GetFileName(known.Except(onDisk).First())} was removed";
        return false;
    }

    /// <summary>Compiles the sources as they are on disk now against the code that runs.</summary>
    public CompiledEdit Compile(long savedAt)
    {
        var started = Stopwatch.GetTimestamp();
        var compilation = _running;
        var changed = new List<(SyntaxTree Old, SyntaxTree New)>();
        foreach (var old in _running.SyntaxTrees)
        {
            string text;
            try
            {
                text = File.ReadAllText(old.FilePath);
            }
            catch (Exception error) when (error is IOException or UnauthorizedAccessException)
            {
                return new CompiledEdit.Failed(new[] { $"{old.FilePath}: could not be read: {error.Message}" }, savedAt, Stopwatch.GetElapsedTime(started));
            }
            if (text == old.GetText().ToString()) continue;
            var tree = Parse(_inputs, old.FilePath, text);
            compilation = compilation.ReplaceSyntaxTree(old, tree);
            changed.Add((old, tree));
        }
        var errors = compilation.GetDiagnostics()
            .Where(diagnostic => diagnostic.Severity == DiagnosticSeverity.Error)
            .Select(Describe).Distinct().ToList();
        if (errors.Count > 0) return new CompiledEdit.Failed(errors, savedAt, Stopwatch.GetElapsedTime(started));

        var reason = _noDeltaReason ?? ShapeChange(_running, compilation);
        if (reason is null && _baseline is not null)
        {
            var edits = BodyEdits(_running, compilation, out var methods);
            using var metadata = new MemoryStream();
            using var il = new MemoryStream();
            using var pdb = new MemoryStream();
            var result = compilation.EmitDifference(_baseline, edits, _ => false, metadata, il, pdb);
            if (result.Success)
            {
                _pending = compilation;
                _pendingBaseline = result.Baseline;
                return new CompiledEdit.Delta(metadata.ToArray(), il.ToArray(), pdb.ToArray(), methods, savedAt, Stopwatch.GetElapsedTime(started));
            }
            reason = "the compiler cannot express it as an edit (" +
                     string.Join("; ", result.Diagnostics.Where(d => d.Severity == DiagnosticSeverity.Error).Select(d => d.GetMessage()).Take(2)) + ")";
        }
        return EmitImage(compilation, reason ?? "the running code cannot take edits", savedAt, started);
    }

    private CompiledEdit EmitImage(CSharpCompilation compilation, string reason, long savedAt, long started)
    {
        using var pe = new MemoryStream();
        using var pdb = new MemoryStream();
        var result = compilation.Emit(pe, pdb, options: new EmitOptions(debugInformationFormat: DebugInformationFormat.PortablePdb));
        if (!result.Success)
        {
            var errors = result.Diagnostics.Where(d => d.Severity == DiagnosticSeverity.Error).Select(Describe).ToList();
            return new CompiledEdit.Failed(errors, savedAt, Stopwatch.GetElapsedTime(started));
        }
        _pending = compilation;
        _pendingBaseline = null;
        return new CompiledEdit.Image(pe.ToArray(), pdb.ToArray(), reason, savedAt, Stopwatch.GetElapsedTime(started));
    }

    /// <summary>The frame loop applied the last delta: its code is what runs now.</summary>
    public void Applied()
    {
        if (_pending is null) return;
        _running = _pending;
        _baseline = _pendingBaseline;
        _pending = null;
        _pendingBaseline = null;
    }

    /// <summary>The frame loop could not apply the last delta (<paramref name="why"/>): the same edit as a whole assembly.</summary>
    public CompiledEdit Instead(string why, long savedAt)
    {
        var compilation = _pending ?? _running;
        _pending = null;
        return EmitImage(compilation, why, savedAt, Stopwatch.GetTimestamp());
    }

    /// <summary>The frame loop swapped in the last image as <paramref name="assembly"/>.</summary>
    public void Swapped(Assembly assembly, CompiledEdit.Image image)
    {
        if (_pending is null) return;
        Rebase(assembly, image.Pe, image.Pdb, _pending);
        _pending = null;
    }

    /// <summary>The last compile was not taken (the swap failed): the code that runs stays the base.</summary>
    public void Dropped()
    {
        _pending = null;
        _pendingBaseline = null;
    }

    private static string Describe(Diagnostic diagnostic)
    {
        var span = diagnostic.Location.GetMappedLineSpan();
        var where = span.IsValid ? $"{span.Path}({span.StartLinePosition.Line + 1},{span.StartLinePosition.Character + 1}): " : "";
        return $"{where}error {diagnostic.Id}: {diagnostic.GetMessage()}";
    }

    // What a delta cannot carry: members or types added, removed or changed in their
    // signature, kind or modifiers. Null when only bodies (and initializers) changed.
    private static string? ShapeChange(CSharpCompilation before, CSharpCompilation after)
    {
        var old = Shape(before);
        var now = Shape(after);
        if (now.Keys.Except(old.Keys).FirstOrDefault() is { } added) return $"it adds or changes {now[added]}";
        if (old.Keys.Except(now.Keys).FirstOrDefault() is { } removed) return $"it removes {old[removed]}";
        return null;
    }

    // Everything a delta must leave as it is, each with the words that name it to a person.
    private static Dictionary<string, string> Shape(CSharpCompilation compilation)
    {
        var shape = new Dictionary<string, string>(StringComparer.Ordinal);
        foreach (var type in Types(compilation.Assembly.GlobalNamespace))
        {
            var bases = string.Join(",", type.Interfaces.Select(i => i.ToDisplayString()));
            var typeName = $"{type.TypeKind.ToString().ToLowerInvariant()} {type.ToDisplayString()}";
            shape[$"{typeName} : {type.BaseType?.ToDisplayString()} {bases} {Modifiers(type)}"] = typeName;
            foreach (var member in type.GetMembers())
            {
                if (member is INamedTypeSymbol) continue;
                var detail = member switch
                {
                    IFieldSymbol field => $"{field.Type.ToDisplayString()} {(field.IsConst ? field.ConstantValue : null)} {(field.IsReadOnly ? "readonly" : "")}",
                    IMethodSymbol method => $"{method.ReturnType.ToDisplayString()} {method.MethodKind} {method.IsAsync}",
                    IPropertySymbol property => property.Type.ToDisplayString(),
                    IEventSymbol @event => @event.Type.ToDisplayString(),
                    _ => "",
                };
                var name = $"{member.Kind.ToString().ToLowerInvariant()} {member.ToDisplayString()}";
                shape[$"{name} {detail} {Modifiers(member)}"] = name;
            }
        }
        return shape;
    }

    private static string Modifiers(ISymbol symbol) =>
        $"{symbol.DeclaredAccessibility} {(symbol.IsStatic ? "static" : "")} {(symbol.IsVirtual ? "virtual" : "")} {(symbol.IsOverride ? "override" : "")} {(symbol.IsAbstract ? "abstract" : "")} {(symbol.IsSealed ? "sealed" : "")}";

    private static IEnumerable<INamedTypeSymbol> Types(INamespaceOrTypeSymbol container)
    {
        foreach (var member in container.GetMembers())
        {
            if (member is INamespaceSymbol space)
            {
                foreach (var type in Types(space)) yield return type;
            }
            else if (member is INamedTypeSymbol type && type.Locations.Any(location => location.IsInSource))
            {
                yield return type;
                foreach (var nested in Types(type)) yield return nested;
            }
        }
    }

    // One update per method whose declaration's text changed; a changed field initializer
    // updates the constructors that run it (it applies to objects made from then on).
    private static SemanticEdit[] BodyEdits(CSharpCompilation before, CSharpCompilation after, out IReadOnlyList<string> names)
    {
        var edits = new List<SemanticEdit>();
        var changedNames = new List<string>();
        var oldTypes = Types(before.Assembly.GlobalNamespace).ToDictionary(t => t.ToDisplayString(), StringComparer.Ordinal);
        foreach (var type in Types(after.Assembly.GlobalNamespace))
        {
            if (!oldTypes.TryGetValue(type.ToDisplayString(), out var oldType)) continue;
            var oldMembers = oldType.GetMembers().Where(m => m is not INamedTypeSymbol)
                .GroupBy(m => m.ToDisplayString()).ToDictionary(g => g.Key, g => g.First(), StringComparer.Ordinal);
            bool instanceInitializers = false, staticInitializers = false;
            foreach (var member in type.GetMembers())
            {
                if (member is INamedTypeSymbol || !oldMembers.TryGetValue(member.ToDisplayString(), out var oldMember)) continue;
                if (Text(member) == Text(oldMember)) continue;
                switch (member)
                {
                    case IMethodSymbol method when !method.IsImplicitlyDeclared:
                        edits.Add(new SemanticEdit(SemanticEditKind.Update, oldMember, member));
                        changedNames.Add($"{type.Name}.{member.Name}");
                        break;
                    case IFieldSymbol or IPropertySymbol:
                        if (member is IPropertySymbol { GetMethod: { } getter } && oldMember is IPropertySymbol { GetMethod: { } oldGetter }
                            && Text(getter) != Text(oldGetter))
                        {
                            break; // the accessors come as methods of their own
                        }
                        if (member.IsStatic) staticInitializers = true;
                        else instanceInitializers = true;
                        changedNames.Add($"{type.Name}.{member.Name} (initializer)");
                        break;
                }
            }
            if (!instanceInitializers && !staticInitializers) continue;
            foreach (var constructor in type.Constructors)
            {
                if (constructor.IsStatic ? !staticInitializers : !instanceInitializers) continue;
                var oldConstructor = oldType.Constructors.FirstOrDefault(c => c.ToDisplayString() == constructor.ToDisplayString());
                if (oldConstructor is null || edits.Any(e => SymbolEqualityComparer.Default.Equals(e.NewSymbol, constructor))) continue;
                edits.Add(new SemanticEdit(SemanticEditKind.Update, oldConstructor, constructor));
            }
        }
        names = changedNames;
        return edits.ToArray();
    }

    private static string Text(ISymbol symbol) =>
        string.Concat(symbol.DeclaringSyntaxReferences.Select(reference => reference.GetSyntax().ToString()));
}
