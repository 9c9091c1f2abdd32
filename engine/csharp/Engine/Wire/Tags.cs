namespace Quorvane.Wire;

/// <summary>
/// Every tag of the line protocol, once. The public API never spells a tag: it calls the
/// writers of this namespace, which take their tags from here.
/// </summary>
internal static class Tags
{
    // Host to runtime: the base lines.
    public static ReadOnlySpan<byte> Rect => "RECT"u8;
    public static ReadOnlySpan<byte> Sprite => "SPRITE"u8;
    public static ReadOnlySpan<byte> DebugRect => "DEBUG_RECT"u8;
    public static ReadOnlySpan<byte> Collider => "COLLIDER"u8;
    public static ReadOnlySpan<byte> Camera => "CAMERA"u8;
    public static ReadOnlySpan<byte> EndFrame => "END_FRAME"u8;
    public const string Ready = "READY";
    public const string Started = "STARTED";
    public const string Quit = "QUIT";
    public const string Log = "LOG";
    public const string Error = "ERROR";
    public static ReadOnlySpan<byte> GameFailed => "GAME_FAILED"u8;
    public static ReadOnlySpan<byte> GameStack => "GAME_STACK"u8;

    // Host to runtime: extensions.
    public const string Extensions = "EXTENSIONS";
    public const string GameResumed = "GAME_RESUMED";
    public static ReadOnlySpan<byte> XRect => "XRECT"u8;
    public static ReadOnlySpan<byte> XDebugRect => "XDEBUG_RECT"u8;
    public static ReadOnlySpan<byte> XSprite => "XSPRITE"u8;
    public static ReadOnlySpan<byte> XText => "XTEXT"u8;
    public static ReadOnlySpan<byte> XPath => "XPATH"u8;
    public static ReadOnlySpan<byte> XStats => "XSTATS"u8;
    public static ReadOnlySpan<byte> XTitle => "XTITLE"u8;
    public static ReadOnlySpan<byte> XFullscreen => "XFULLSCREEN"u8;
    public static ReadOnlySpan<byte> XCursor => "XCURSOR"u8;
    public static ReadOnlySpan<byte> XFullscreenToggle => "XFULLSCREEN_TOGGLE"u8;
    public static ReadOnlySpan<byte> AudioPlay => "XAUDIO_PLAY"u8;
    public static ReadOnlySpan<byte> AudioPreload => "XAUDIO_PRELOAD"u8;
    public static ReadOnlySpan<byte> AudioSet => "XAUDIO_SET"u8;
    public static ReadOnlySpan<byte> AudioStop => "XAUDIO_STOP"u8;
    public const string AudioStopAll = "XAUDIO_STOP_ALL";
    public static ReadOnlySpan<byte> AudioMusic => "XAUDIO_MUSIC"u8;
    public static ReadOnlySpan<byte> AudioMusicStop => "XAUDIO_MUSIC_STOP"u8;
    public static ReadOnlySpan<byte> AudioMusicPause => "XAUDIO_MUSIC_PAUSE"u8;
    public static ReadOnlySpan<byte> AudioMusicResume => "XAUDIO_MUSIC_RESUME"u8;
    public static ReadOnlySpan<byte> AudioMusicFade => "XAUDIO_MUSIC_FADE"u8;
    public static ReadOnlySpan<byte> AudioMaster => "XAUDIO_MASTER"u8;

    // Runtime to host.
    public static ReadOnlySpan<byte> Start => "START"u8;
    public static ReadOnlySpan<byte> Frame => "FRAME"u8;
    public static ReadOnlySpan<byte> Shutdown => "SHUTDOWN"u8;
    public static ReadOnlySpan<byte> Seed => "SEED"u8;
    public static ReadOnlySpan<byte> Watch => "WATCH"u8;
    public static ReadOnlySpan<byte> XInput => "XINPUT"u8;
    public static ReadOnlySpan<byte> XPad => "XPAD"u8;
}
