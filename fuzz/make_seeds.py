#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora from the worked examples: python3 fuzz/make_seeds.py fuzz/seeds"""
import os
import sys

ROWS = {"rar": 0, "zip": 1, "lzh": 2, "mp3": 3}
REPAIR = [
    ("foo.txt", "rar"), ("x.zip", "lzh"), ("song.dat", "mp3"), ("foo.RAR", "rar"),
    ("foo.r01", "rar"), ("foo.r01x", "rar"), ("foo.r0", "rar"), ("foorar.txt", "rar"),
    ("xxRAR.txt", "rar"), ("foozip.txt", "zip"), ("foor01.txt", "rar"), ("foo.rar.txt", "rar"),
    ("foo.rar.", "rar"), ("xrar.txt", "rar"), ("abr01.txt", "rar"), (r"C:\dl\xrar.txt", "rar"),
    (r"C:\a.b\foo.txt", "zip"), ("a.b.longextension", "zip"), (".txt", "rar"), ("foo.", "rar"),
    ("a.GetRight", "zip"), ("a.GetRight.rar", "rar"), ("download", "zip"),
    ("/home/me/dl/xxrar.txt", "rar"), (r"C:\rar.txt", "rar"),
]
KEPT = [("report", "zip"), ("comic", "rar"), ("old", "lzh"), ("movie.zip", "mp3"),
        ("/dl/set.zip", "zip")]
TAILS = [
    b"a.rar b.zip", b"a.rar\tb.zip", b"a.rar \t b.zip", b"a.rar\nb.zip",
    b'"C:\\My Files\\x.rar" y.lzh', b'a"b c"d', b'"a"b', b'"a\nb" c', b'"abc', b'"" a.rar',
    b"a.rar   ", b"\x83\x5c\x95\x5c.rar \x82\xa0",
]
# Names a listing may deliver: right and wrong ones, and those that read as paths elsewhere.
LISTED = [
    b"foo.txt", b"xrar.txt", b"\x95\x5c.txt", b"\x83\x5crar.txt", b"x\\..\\..\\victim.jar",
    b"c:probe.dat", b"sub\\b.txt", b"good.zip.", b"trail ", b"\x89\xbf\x8a\x69\\980.txt",
]
LINES = [
    b"dovrin.exe a.rar", b'"C:\\Program Files\\dovrin.exe" a.rar', b'"C:\\dovrin.exe"a.rar',
    b"dovrin.exe \t\r\n", b'"C:\\\x83"x" tail', b'"abc\x83', b"dov\"rin.exe a",
]

# Names as the native program's messages quote them: quotes, control bytes, bytes that are no
# UTF-8, characters that are.
QUOTED = [
    b"plain.txt", b"it's", b"new\nline", b"\xff\xfe.bin", b"it's \xc3\xa9", b"it's\n",
    b"\n'\n", b"a$b`c\"d\\e", b"#it's", b"\xe6\x97x", b"\xc2\x85", b"\x1b[0m\x7f",
]


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main(root):
    for i, (path, row) in enumerate(REPAIR):
        for backslash in (0, 1):
            text = path if backslash else path.replace("\\", "/")
            choice = ROWS[row] | (4 | 16 if backslash else 0) | 8
            write(os.path.join(root, "repair"), f"example-{i:02}-{backslash}",
                  bytes([choice, 0]) + bytes(32) + text.encode("latin-1"))
    write(os.path.join(root, "repair"), "double-byte",
          bytes([ROWS["zip"] | 4 | 16 | 8, 0]) + bytes(32) + b"C:\\dl\\a.b\x95\x5c")
    # A UTF-8 folder name that ends in a Shift JIS lead byte, under '/' with lead bytes.
    write(os.path.join(root, "repair"), "lead-byte-folder",
          bytes([ROWS["rar"] | 16 | 8, 0]) + bytes(32) + "/tmp/x.\u3042/song".encode())
    # A word of the lists appended: a container of the row, a download in progress, a part.
    for i, (path, row) in enumerate(KEPT):
        write(os.path.join(root, "repair"), f"kept-{i:02}",
              bytes([ROWS[row] | 8 | 32, i * 7]) + bytes(32) + path.encode("latin-1"))
    for i, name in enumerate(LISTED):
        for choice in (ROWS["zip"] | 8, ROWS["rar"] | 4 | 8, ROWS["rar"] | 4 | 8 | 16):
            write(os.path.join(root, "listed_name"), f"name-{i:02}-{choice:02x}",
                  bytes([choice]) + bytes(32) + name)
    for i, tail in enumerate(TAILS):
        write(os.path.join(root, "tokenizer"), f"tail-{i:02}", bytes([i * 5]) + tail)
    for i, line in enumerate(LINES):
        write(os.path.join(root, "command_tail"), f"line-{i:02}", line)
    for i, name in enumerate(QUOTED):
        for locale in (0, 1):
            write(os.path.join(root, "shell_quote"), f"name-{i:02}-{locale}", bytes([locale]) + name)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds"))
