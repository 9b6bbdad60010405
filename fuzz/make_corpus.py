#!/usr/bin/env python3
"""Writes the small seed corpus of the X-file fuzz targets (fuzz/corpus/)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

TEXT_SEEDS = {
    "cube.x": """xof 0303txt 0032
Material Red { 1.0;0.0;0.0;1.0;; 20.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;;
  TextureFilename { "red.png"; } }
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Mesh Tri {
    3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
    1; 3;0,1,2;;
    MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }
    MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }
    MeshMaterialList { 1; 1; 0;; { Red } }
    MeshVertexColors { 1; 0; 1.0;0.0;0.0;1.0;;; }
  }
}
""",
    "templates.x": """xof 0303txt 0032
// declared here, used below
template Pair { <11111111-2222-3333-4444-555555555555> DWORD n; array WORD w[n][2]; STRING label; [...] }
template Closed { <11111111-2222-3333-4444-555555555556> SDWORD s; CHAR c; UCHAR u; DOUBLE d; }
Pair p { <01234567-89AB-CDEF-0123-456789ABCDEF> 2; 1,2,3,4; "two";
  Closed { -5; -1; 255; 2.5e10; }
  BINARY blob { "application/octet-stream"; 1, 2, 3 }
  { <01234567-89AB-CDEF-0123-456789ABCDEF> }
}
# comment
""",
    "anim.x": """xof 0302txt 0064
Frame Bone { FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; } }
AnimTicksPerSecond { 24; }
AnimationSet Walk {
  Animation { { Bone }
    AnimationOptions { 1; 0; }
    AnimationKey { 0; 2; 0;4;1.0,0.0,0.0,0.0;;, 10;4;0.7,0.7,0.0,0.0;;; }
    AnimationKey { 2; 1; 0;3;1.0,2.0,3.0;;; }
  }
}
""",
}


class Bin:
    def __init__(self):
        self.b = bytearray()

    def tok(self, t):
        self.b += struct.pack("<H", t)
        return self

    def name(self, s):
        s = s.encode()
        self.b += struct.pack("<HI", 1, len(s)) + s
        return self

    def string(self, s):
        s = s.encode()
        self.b += struct.pack("<HI", 2, len(s)) + s + struct.pack("<H", 20)
        return self

    def ints(self, *v):
        self.b += struct.pack("<HI", 6, len(v)) + struct.pack("<%dI" % len(v), *v)
        return self

    def floats(self, *v, wide=False):
        self.b += struct.pack("<HI", 7, len(v)) + struct.pack("<%d%s" % (len(v), "d" if wide else "f"), *v)
        return self

    def guid(self, d1, d2, d3, d4):
        self.b += struct.pack("<HIHH", 5, d1, d2, d3) + bytes(d4)
        return self


def binary_cube(wide):
    b = Bin()
    b.name("Material").name("Red").tok(10).floats(1, 0, 0, 1, 20, 1, 1, 1, 0, 0, 0, wide=wide)
    b.name("TextureFilename").tok(10).string("red.png").tok(11).tok(11)
    b.name("Frame").name("Root").tok(10)
    b.name("FrameTransformMatrix").tok(10).floats(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, wide=wide).tok(11)
    b.name("Mesh").name("Tri").tok(10).ints(3).floats(0, 0, 0, 1, 0, 0, 0, 1, 0, wide=wide).ints(1, 3, 0, 1, 2)
    b.name("MeshMaterialList").tok(10).ints(1, 1, 0).tok(10).name("Red").tok(11).tok(11)
    b.tok(11).tok(11)
    return bytes(b.b)


def binary_template():
    b = Bin()
    b.tok(31).name("Pair").tok(10).guid(0x11111111, 0x2222, 0x3333, [0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55])
    b.tok(41).name("n").tok(20)
    b.tok(52).tok(40).name("w").tok(14).name("n").tok(15).tok(14).tok(3)
    b.b += struct.pack("<I", 2)
    b.tok(15).tok(20)
    b.tok(49).name("label").tok(20)
    b.tok(14).tok(18).tok(18).tok(18).tok(15).tok(11)
    b.name("Pair").name("p").tok(10).ints(2, 1, 2, 3, 4).string("two")
    b.name("BINARY").tok(10).string("text/plain").ints(104, 105).tok(11)
    b.tok(10).name("p").tok(11).tok(11)
    return bytes(b.b)


def compress(body, block=64):
    out = bytearray()
    history = b""
    for i in range(0, len(body), block):
        chunk = body[i:i + block]
        c = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=history[-32768:]) if history else \
            zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = c.compress(chunk) + c.flush()
        out += struct.pack("<HH", len(chunk), len(packed) + 2) + b"CK" + packed
        history += chunk
    return struct.pack("<I", len(body) + 16) + bytes(out)


def write(folder, name, data):
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(data)


def main():
    for name, text in TEXT_SEEDS.items():
        write("text", name, text.encode())
    write("binary", "cube32.x", b"xof 0303bin 0032" + binary_cube(False))
    write("binary", "cube64.x", b"xof 0303bin 0064" + binary_cube(True))
    write("binary", "templates.x", b"xof 0303bin 0032" + binary_template())
    write("compressed", "cube_bzip.x", b"xof 0303bzip0032" + compress(binary_cube(False)))
    write("compressed", "cube_tzip.x", b"xof 0303tzip0032" + compress(TEXT_SEEDS["cube.x"].encode()[16:]))
    write("compressed", "templates_bzip.x", b"xof 0303bzip0032" + compress(binary_template(), 40))


if __name__ == "__main__":
    main()
