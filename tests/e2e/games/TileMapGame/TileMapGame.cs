using Quorvane;

namespace TileMapGame;

/// <summary>
/// Draws the layer "tiles" of map.tmj from its project folder through a camera zoomed 8
/// times, so each texel of the tiles is an 8 x 8 block of the picture.
/// </summary>
public sealed class MapGame : Game
{
    private TileMap _map = null!;

    public override void Load()
    {
        _map = TileMap.Load("map.tmj");
        Camera.Zoom = 8;
        Camera.ViewWidth = 640;
        Camera.ViewHeight = 360;
    }

    public override void Draw(Graphics graphics) => _map.Draw(graphics, "tiles");
}
