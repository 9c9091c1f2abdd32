// BasicGame as a program of its own (dotnet run, dotnet publish); quorvane samples/BasicGame
// still loads the same assembly through the runtime-first script host.
return Quorvane.GameHost.Run<BasicGame.MainGame>(args);
