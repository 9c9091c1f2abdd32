// The game's own executable: it starts the Quorvane runtime and runs MainGame in this
// process, so breakpoints in Update and Draw work. Arguments are the runtime's options
// (dotnet run -- --help lists them).
return Quorvane.GameHost.Run<QuorvaneGame.MainGame>(args);
