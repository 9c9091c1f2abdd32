namespace Quorvane.Wire;

/// <summary>
/// The "audio" extension's lines, collected while the game runs and handed to the frame's
/// answer at its end (calls made in Load reach the first frame).
/// </summary>
internal sealed class AudioLines
{
    private readonly LineWriter _lines = new();

    public void Play(int handle, float volume, float pan, float pitch, bool loop, string path) =>
        _lines.Begin(Tags.AudioPlay).Field(handle).Field(volume).Field(pan).Field(pitch).Field(loop ? 1 : 0).Field(path).End();

    public void Preload(string path) => _lines.Begin(Tags.AudioPreload).Field(path).End();

    public void Set(int handle, float volume, float pan, float pitch) =>
        _lines.Begin(Tags.AudioSet).Field(handle).Field(volume).Field(pan).Field(pitch).End();

    public void Stop(int handle) => _lines.Begin(Tags.AudioStop).Field(handle).End();

    public void StopAll() => _lines.Raw(Tags.AudioStopAll);

    public void Music(bool loop, float volume, float fadeInSeconds, string path) =>
        _lines.Begin(Tags.AudioMusic).Field(loop ? 1 : 0).Field(volume).Field(fadeInSeconds).Field(path).End();

    public void MusicStop(float fadeOutSeconds) => _lines.Begin(Tags.AudioMusicStop).Field(fadeOutSeconds).End();

    public void MusicPause(float fadeOutSeconds) => _lines.Begin(Tags.AudioMusicPause).Field(fadeOutSeconds).End();

    public void MusicResume(float fadeInSeconds) => _lines.Begin(Tags.AudioMusicResume).Field(fadeInSeconds).End();

    public void MusicFade(float volume, float seconds) => _lines.Begin(Tags.AudioMusicFade).Field(volume).Field(seconds).End();

    public void Master(float volume) => _lines.Begin(Tags.AudioMaster).Field(volume).End();

    public void DrainTo(LineWriter output) => output.TakeFrom(_lines);
}
