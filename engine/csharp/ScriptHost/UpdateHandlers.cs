using System.Reflection;
using System.Reflection.Metadata;

namespace Quorvane.ScriptHost;

/// <summary>
/// Runs the metadata update handlers that assemblies declare (System.Text.Json's, the
/// engine's, a game's own), as .NET's own hot reload does after an edit: each clears what
/// it caches about the game's types. After a swap this is what lets the replaced version's
/// types go (the serializer's caches would hold them for the rest of the run).
/// </summary>
internal static class UpdateHandlers
{
    public static void Run(Assembly changed)
    {
        Type[]? types = null;
        try
        {
            types = changed.GetTypes();
        }
        catch (ReflectionTypeLoadException)
        {
        }
        var handlers = new List<Type>();
        foreach (var assembly in AppDomain.CurrentDomain.GetAssemblies())
        {
            foreach (var attribute in assembly.GetCustomAttributesData())
            {
                // The host's own handler reports edits .NET's hot reload applied; this
                // path reports its own reloads, once.
                if (attribute.AttributeType == typeof(MetadataUpdateHandlerAttribute)
                    && attribute.ConstructorArguments is [{ Value: Type handler }]
                    && handler.Assembly != typeof(UpdateHandlers).Assembly)
                {
                    handlers.Add(handler);
                }
            }
        }
        foreach (var name in new[] { "ClearCache", "UpdateApplication" })
        {
            foreach (var handler in handlers)
            {
                var method = handler.GetMethod(name, BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static, new[] { typeof(Type[]) });
                try
                {
                    method?.Invoke(null, new object?[] { types });
                }
                catch (TargetInvocationException error)
                {
                    Log.Warn($"Hot reload: {handler.FullName}.{name} failed: {error.InnerException?.Message}");
                }
            }
        }
    }
}
