#!/usr/bin/env python3
"""Writes BasicGame's levels as Tiled maps: assets/levels/level1.tmx (XML, CSV
layers) and level2.tmj (JSON, zlib-compressed base64 layers), both with the
external tileset assets/levels/tiles.tsx over assets/1_world/tiles.png (which
make_assets.py draws). The levels are drawn below as text, one character per
32-pixel tile: '#' ground, 'B' brick, '^' spikes, 'o' coin, 'F' flag, 'P' player start.

Run from anywhere: python3 samples/BasicGame/tools/make_levels.py
Edit the maps in Tiled from then on, or edit the text here and run it again.
"""
import base64
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LEVELS = os.path.join(HERE, "..", "assets", "levels")
TILE = 32

FIRST = [
    "                                                                                    ",
    "                                                                                    ",
    "                                                                                    ",
    "                                                                                    ",
    "                                                                                    ",
    "                                                                                    ",
    "                                                                                    ",
    "                                                           o o o                    ",
    "                                                          BBBBBBB                   ",
    "                         o  o                                                       ",
    "                        BBBBBB             o                                        ",
    "               o                         BBBB          o               o        F   ",
    "              BBB                                     BBB             BBB       #   ",
    "         o                    o   o                                            ##   ",
    "        BBB           ^^     #######       ^^^             ^^                 ###   ",
    "  P                 #####                 #####         #######              ####   ",
    "###########   ###########################       ##########################  ########",
    "###########   ###########################       ##########################  ########",
    "###########   ###########################       ##########################  ########",
    "###########   ###########################       ##########################  ########",
    "###########   ###########################       ##########################  ########",
    "###########   ###########################       ##########################  ########",
    "###########   ###########################       ##########################  ########",
]

SECOND = [
    "                                                                  ",
    "                                                                  ",
    "                                                                  ",
    "                                                                  ",
    "                                                                  ",
    "                                                                  ",
    "                                         o                        ",
    "                                        BBB                       ",
    "                                  o                     o o       ",
    "                      o          BBB                   BBBBB      ",
    "                     BBB                    o                     ",
    "             o                       ^     BBB                 F  ",
    "            BBB          ^^^       BBBBB                      ##  ",
    "  P                 BBBBBBBBBBB                  ^^          ###  ",
    "######    #####                          ############       ####  ",
    "######    #####   ^^^^^^^^^^^^^^^^^^^^   ############  ^^^^ ######",
    "######    ########################################################",
    "######    ########################################################",
    "######    ########################################################",
    "######    ########################################################",
    "######    ########################################################",
    "######    ########################################################",
    "######    ########################################################",
]

# Tile ids in the tileset (global ids are one more: the tileset's firstgid is 1).
DIRT, GRASS, BRICK, SPIKE = 0, 1, 2, 3

TILESET = """<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="level" tilewidth="32" tileheight="32" tilecount="4" columns="4">
 <image source="../1_world/tiles.png" width="128" height="32"/>
 <tile id="0" type="ground">
  <properties>
   <property name="solid" type="bool" value="true"/>
  </properties>
 </tile>
 <tile id="1" type="ground">
  <properties>
   <property name="solid" type="bool" value="true"/>
  </properties>
 </tile>
 <tile id="2" type="brick">
  <properties>
   <property name="solid" type="bool" value="true"/>
  </properties>
 </tile>
 <tile id="3" type="spike"/>
</tileset>
"""


def layers(rows):
    """Global tile ids of the "ground" and "blocks" layers, row by row, and the objects."""
    width = max(len(row) for row in rows)
    grid = [row.ljust(width) for row in rows]
    ground, blocks, objects = [], [], []
    for r, row in enumerate(grid):
        for c, ch in enumerate(row):
            above = grid[r - 1][c] if r > 0 else " "
            # Grass grows on ground with open air above it.
            ground.append(0 if ch != "#" else 1 + (DIRT if above == "#" else GRASS))
            blocks.append({"B": 1 + BRICK, "^": 1 + SPIKE}.get(ch, 0))
            kind = {"o": "coin", "F": "flag", "P": "spawn"}.get(ch)
            if kind:
                objects.append((kind, c * TILE, r * TILE))
    return width, len(grid), ground, blocks, objects


def write_tmx(path, rows):
    width, height, ground, blocks, objects = layers(rows)

    def csv(ids):
        return ",\n".join(",".join(str(i) for i in ids[r * width:(r + 1) * width]) for r in range(height))

    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<map version="1.10" tiledversion="1.10.2" orientation="orthogonal" renderorder="right-down" width="{width}" '
        f'height="{height}" tilewidth="{TILE}" tileheight="{TILE}" infinite="0" nextlayerid="4" nextobjectid="{len(objects) + 1}">',
        ' <tileset firstgid="1" source="tiles.tsx"/>',
    ]
    for layer_id, (name, ids) in enumerate([("ground", ground), ("blocks", blocks)], start=1):
        lines += [f' <layer id="{layer_id}" name="{name}" width="{width}" height="{height}">',
                  '  <data encoding="csv">', csv(ids), '</data>', ' </layer>']
    lines.append(' <objectgroup id="3" name="objects">')
    for object_id, (kind, x, y) in enumerate(objects, start=1):
        lines.append(f'  <object id="{object_id}" type="{kind}" x="{x}" y="{y}" width="{TILE}" height="{TILE}"/>')
    lines += [' </objectgroup>', '</map>', '']
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_tmj(path, rows):
    width, height, ground, blocks, objects = layers(rows)

    def encoded(ids):
        return base64.b64encode(zlib.compress(b"".join(struct.pack("<I", i) for i in ids), 9)).decode("ascii")

    tile_layers = [{"id": layer_id, "name": name, "type": "tilelayer", "x": 0, "y": 0, "width": width, "height": height,
                    "opacity": 1, "visible": True, "encoding": "base64", "compression": "zlib", "data": encoded(ids)}
                   for layer_id, (name, ids) in enumerate([("ground", ground), ("blocks", blocks)], start=1)]
    object_layer = {"id": 3, "name": "objects", "type": "objectgroup", "x": 0, "y": 0, "opacity": 1, "visible": True,
                    "draworder": "topdown",
                    "objects": [{"id": i, "name": "", "type": kind, "x": x, "y": y, "width": TILE, "height": TILE,
                                 "rotation": 0, "visible": True} for i, (kind, x, y) in enumerate(objects, start=1)]}
    document = {"type": "map", "version": "1.10", "tiledversion": "1.10.2", "orientation": "orthogonal",
                "renderorder": "right-down", "infinite": False, "width": width, "height": height,
                "tilewidth": TILE, "tileheight": TILE, "nextlayerid": 4, "nextobjectid": len(objects) + 1,
                "tilesets": [{"firstgid": 1, "source": "tiles.tsx"}], "layers": tile_layers + [object_layer]}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1)
        f.write("\n")


def main():
    os.makedirs(LEVELS, exist_ok=True)
    with open(os.path.join(LEVELS, "tiles.tsx"), "w", encoding="utf-8") as f:
        f.write(TILESET)
    write_tmx(os.path.join(LEVELS, "level1.tmx"), FIRST)
    write_tmj(os.path.join(LEVELS, "level2.tmj"), SECOND)


if __name__ == "__main__":
    main()
