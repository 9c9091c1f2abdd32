namespace Quorvane;

/// <summary>
/// A map or sprite sheet that cannot be used: the message names the file and what is
/// wrong with it (truncated, an unsupported version, a missing tileset...).
/// </summary>
public sealed class ContentLoadException : Exception
{
    /// <summary>Creates the error for a file and its problem.</summary>
    public ContentLoadException(string filePath, string problem, Exception? inner = null)
        : base($"{filePath}: {problem}", inner)
    {
        FilePath = filePath;
        Problem = problem;
    }

    /// <summary>The file at fault, as it was given (a tileset or image a map refers to, for example).</summary>
    public string FilePath { get; }

    /// <summary>What is wrong, without the file name.</summary>
    public string Problem { get; }
}
