using System.Text;
using Quorvane.Wire;

namespace Quorvane.Tests;

/// <summary>
/// A long answer leaves in pieces while it is made: each piece ends with a whole line,
/// the pieces together are the bytes one write would have sent, and a runtime that has
/// gone never surfaces inside the game's own drawing code.
/// </summary>
public class LineSpillTests
{
    /// <summary>Keeps each write apart; can be told to fail like a closed pipe.</summary>
    private sealed class RecordingStream : Stream
    {
        public readonly List<byte[]> Writes = new();
        public bool Broken;
        public override void Write(byte[] buffer, int offset, int count)
        {
            if (Broken) throw new IOException("Broken pipe");
            Writes.Add(buffer.AsSpan(offset, count).ToArray());
        }
        public override void Flush() { }
        public override bool CanRead => false;
        public override bool CanSeek => false;
        public override bool CanWrite => true;
        public override long Length => throw new NotSupportedException();
        public override long Position { get => throw new NotSupportedException(); set => throw new NotSupportedException(); }
        public override int Read(byte[] buffer, int offset, int count) => throw new NotSupportedException();
        public override long Seek(long offset, SeekOrigin origin) => throw new NotSupportedException();
        public override void SetLength(long value) => throw new NotSupportedException();
    }

    private static void WriteFrame(LineWriter writer, int sprites)
    {
        for (var i = 0; i < sprites; i++)
        {
            writer.Begin("SPRITE"u8).Field(i * 1.25f).Field(i % 720 + 0.5f).Field(32f).Field(32f).Field(Color.White)
                .Texture("a.png", i & 3).Field(false).Field(false).End();
            if (i % 997 == 0) writer.Raw("LOG|Info|line " + i);
        }
        writer.Begin("END_FRAME").Field(7L).End();
    }

    [Fact]
    public void PiecesEndWithWholeLinesAndAddUpToOneWrite()
    {
        var whole = new RecordingStream();
        var one = new LineWriter();
        WriteFrame(one, 20_000);
        one.FlushTo(whole);
        Assert.Single(whole.Writes);

        var pieces = new RecordingStream();
        var spilled = new LineWriter();
        spilled.SpillTo(pieces);
        WriteFrame(spilled, 20_000);
        Assert.True(pieces.Writes.Count > 10, $"{pieces.Writes.Count} pieces before the end of the answer");
        spilled.FlushTo(pieces);
        Assert.All(pieces.Writes, piece => Assert.Equal((byte)'\n', piece[^1]));
        Assert.All(pieces.Writes.SkipLast(1), piece => Assert.InRange(piece.Length, LineWriter.SpillBytes, 2 * LineWriter.SpillBytes));
        Assert.Equal(whole.Writes[0], pieces.Writes.SelectMany(piece => piece).ToArray());
    }

    [Fact]
    public void AClosedPipeIsReportedByTheAnswersOwnWrite()
    {
        var output = new RecordingStream { Broken = true };
        var writer = new LineWriter();
        writer.SpillTo(output);
        WriteFrame(writer, 5_000);  // nothing thrown while the game draws
        Assert.Throws<IOException>(() => writer.FlushTo(output));
        Assert.Empty(output.Writes);
        Assert.StartsWith("SPRITE|0|0.5|32|32|255|255|255|#0", Encoding.UTF8.GetString(writer.Written));
    }
}
