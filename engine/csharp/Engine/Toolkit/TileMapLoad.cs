namespace Quorvane;

public sealed partial class TileMap
{
    /// <summary>
    /// Reads a Tiled map (.tmj or .json, .tmx) or one level of an LDtk project (.ldtk).
    /// Paths are relative to the working folder, which is the project folder when the
    /// runtime starts the game; tilesets and images are found relative to the file naming them.
    /// </summary>
    /// <param name="path">The map file.</param>
    /// <param name="level">LDtk: the level's identifier; null for the first level. Ignored for Tiled.</param>
    /// <exception cref="ContentLoadException">The file is missing, broken or unsupported; the
    /// message names the file and the problem.</exception>
    public static TileMap Load(string path, string? level = null)
    {
        ArgumentException.ThrowIfNullOrEmpty(path);
        var extension = Path.GetExtension(path).ToLowerInvariant();
        if (extension is not (".tmx" or ".tmj" or ".json" or ".ldtk"))
        {
            throw new ContentLoadException(path, $"\"{extension}\" is not a map format TileMap reads (Tiled .tmj, .json or .tmx; LDtk .ldtk)");
        }
        var bytes = ContentFiles.ReadAll(path);
        try
        {
            return extension switch
            {
                ".tmx" => TiledReader.Load(path, bytes, xml: true),
                ".ldtk" => LdtkReader.Load(path, bytes, level),
                _ => TiledReader.Load(path, bytes, xml: false),
            };
        }
        catch (Exception e) when (e is InvalidOperationException or FormatException or OverflowException or IndexOutOfRangeException
                                  or ArgumentException or KeyNotFoundException or InvalidDataException or OutOfMemoryException)
        {
            // Anything the readers did not foresee still names the file.
            throw new ContentLoadException(path, $"the file is damaged ({e.Message})", e);
        }
    }
}
