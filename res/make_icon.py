#!/usr/bin/env python3
"""Writes dovrin.ico and dovrin.png: one 32x32, 16-colour image, drawn below one character a
pixel. The .ico is the Windows program's icon, the .png the Linux launcher's.

A page with a folded corner and a label across it: a dot and the three letters of an extension.
Run it after changing the drawing: python3 res/make_icon.py res
"""
import os
import struct
import sys
import zlib

# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# ' ' transparent, then one palette index per character.
INK = {'#': 0, 'n': 4, 's': 7, 'g': 8, 'y': 11, 'b': 12, 'w': 15}

DRAWING = """\
                                
     ################           
     #wwwwwwwwwwwwww##          
     #wwwwwwwwwwwwww#s#         
     #wwwwwwwwwwwwww#ss#        
     #wwggggggggwwww#sss#       
     #wwwwwwwwwwwwww#####       
     #wwggggggggggggwwww#       
     #wwwwwwwwwwwwwwwwww#       
     #wwggggggggggwwwwww#       
     #wwwwwwwwwwwwwwwwww#       
     #wwgggggggggggggwww#       
     #wwwwwwwwwwwwwwwwww#       
  nnnnnnnnnnnnnnnnnnnnnnnnnn    
  nbbbbbbbbbbbbbbbbbbbbbbbbn    
  nbbbbbbbbbbbbbbbbbbbbbbbbn    
  nbbbbbbbyyybyyybyybbbbbbbn    
  nbbbbbbbbbybbybbybybbbbbbn    
  nbbbbbbbbybbbybbyybbbbbbbn    
  nbbbbbbbybbbbybbybbbbbbbbn    
  nbbbbbybyyybyyybybbbbbbbbn    
  nbbbbbbbbbbbbbbbbbbbbbbbbn    
  nbbbbbbbbbbbbbbbbbbbbbbbbn    
  nnnnnnnnnnnnnnnnnnnnnnnnnn    
     #wwwwwwwwwwwwwwwwww#       
     #wwggggggggggggwwww#       
     #wwwwwwwwwwwwwwwwww#       
     #wwggggggggwwwwwwww#       
     #wwwwwwwwwwwwwwwwww#       
     #wwwwwwwwwwwwwwwwww#       
     ####################       
                                """


def icon_bytes():
    rows = DRAWING.split("\n")
    assert len(rows) == 32 and all(len(row) == 32 for row in rows), "the drawing is 32 by 32"
    pixels, mask = b"", b""
    for row in reversed(rows):  # bitmaps run bottom-up
        indices = [INK.get(c, 0) for c in row]
        pixels += bytes((indices[x] << 4) | indices[x + 1] for x in range(0, 32, 2))
        bits = "".join("1" if c == " " else "0" for c in row)
        mask += int(bits, 2).to_bytes(4, "big")
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    # The height counts the colour bitmap and the mask together.
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(pixels) + len(mask), 0, 0, 16, 0)
    image = header + palette + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png_bytes():
    rows = DRAWING.split("\n")
    raw = b""
    for row in rows:
        raw += b"\0"  # no filter
        for c in row:
            r, g, b = PALETTE[INK.get(c, 0)]
            raw += bytes((r, g, b, 0 if c == " " else 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(os.path.join(folder, "dovrin.ico"), "wb") as out:
        out.write(icon_bytes())
    with open(os.path.join(folder, "dovrin.png"), "wb") as out:
        out.write(png_bytes())
