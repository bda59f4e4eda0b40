#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora from the worked examples and the rows of the signature table:
python3 fuzz/make_seeds.py FOLDER (the fuzz target writes them to build/fuzz/seeds)."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def table_rows():
    """The extension of each row of kSignatures, then of kCommonTypes, in table order, as the
    fuzzers number them."""
    with open(os.path.join(HERE, "..", "src", "repair", "repair.h"), encoding="utf-8") as source:
        text = source.read()
    extensions = []
    for name, pattern in (
            ("kSignatures", r'^\s*\{"(?:[^"\\]|\\.)*",\s*"([a-z0-9]{3})"'),
            ("kCommonTypes", r'^\s*\{\{(?:[^"{}]|"(?:[^"\\]|\\.)*")*\},\s*"([A-Za-z0-9]+)"')):
        table = text[text.index(name + "[] = {"):]
        table = table[:table.index("\n};")]
        found = re.findall(pattern, table, re.MULTILINE)
        if not found:
            sys.exit(f"make_seeds.py: no rows found in {name}")
        extensions += found
    return extensions


EXTENSIONS = table_rows()
ROWS = {}  # the first row of each extension
for index, extension in enumerate(EXTENSIONS):
    ROWS.setdefault(extension, index)
REPAIR = [
    ("foo.txt", "rar"), ("x.zip", "lzh"), ("song.dat", "mp3"), ("foo.RAR", "rar"),
    ("foo.r01", "rar"), ("foo.r01x", "rar"), ("foo.r0", "rar"), ("foorar.txt", "rar"),
    ("xxRAR.txt", "rar"), ("foozip.txt", "zip"), ("foor01.txt", "rar"), ("foo.rar.txt", "rar"),
    ("foo.rar.", "rar"), ("xrar.txt", "rar"), ("abr01.txt", "rar"), (r"C:\dl\xrar.txt", "rar"),
    (r"C:\a.b\foo.txt", "zip"), ("a.b.longextension", "zip"), (".txt", "rar"), ("foo.", "rar"),
    ("a.GetRight", "zip"), ("a.GetRight.rar", "rar"), ("download", "zip"),
    ("/home/me/dl/xxrar.txt", "rar"), (r"C:\rar.txt", "rar"), ("photowebp.txt", "webp"),
    ("foo.tzst.txt", "zst"), ("backupgz.txt", "gz"), ("download.php", "pdf"),
    (r"C:\dl\xwoff2.bin", "woff2"),
]
KEPT = [("report", "zip"), ("comic", "rar"), ("old", "lzh"), ("movie.zip", "mp3"),
        ("/dl/set.zip", "zip"), ("photo", "jpg"), ("backup", "gz"), ("clip", "mp4"),
        ("movie", "mkv"), ("setup", "png")]
TAILS = [
    b"a.rar b.zip", b"a.rar\tb.zip", b"a.rar \t b.zip", b"a.rar\nb.zip",
    b'"C:\\My Files\\x.rar" y.lzh', b'a"b c"d', b'"a"b', b'"a\nb" c', b'"abc', b'"" a.rar',
    b"a.rar   ", b"\x83\x5c\x95\x5c.rar \x82\xa0",
]
# Every row of the table, on names it must rename and on names it must keep.
EVERY_ROW = ["foo.txt", "download", "xx{ext}.txt", "foo.{ext}", "foo.{EXT}", "a.GetRight"]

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


def zip_start(entries):
    """Local headers and data, as a ZIP begins: (name, data, sizes after the data)."""
    out = b""
    for name, data, sizes_follow in entries:
        size = 0 if sizes_follow else len(data)
        out += (b"PK\x03\x04" + (20).to_bytes(2, "little")
                + (0x808 if sizes_follow else 0).to_bytes(2, "little") + bytes(2) + bytes(8)
                + size.to_bytes(4, "little") * 2 + len(name).to_bytes(2, "little") + bytes(2)
                + name + data)
        if sizes_follow:
            out += b"PK\x07\x08" + bytes(4) + len(data).to_bytes(4, "little") * 2
    return out


FURTHER_IN = [
    zip_start([(b"mimetype", b"application/vnd.oasis.opendocument.text", False)]),
    zip_start([(b"mimetype", b"application/epub+zip", False), (b"META-INF/container.xml", b"x", False)]),
    zip_start([(b"[Content_Types].xml", bytes(300), False), (b"_rels/.rels", bytes(20), False),
               (b"word/document.xml", b"", False)]),
    zip_start([(b"_rels/.rels", bytes(200), True), (b"xl/workbook.xml", bytes(100), True)]),
    zip_start([(b"docProps/app.xml", bytes(100), False), (b"ppt/slides/", b"", False)]),
    zip_start([(b"[Content_Types].xml", bytes(600), False)]),
    zip_start([(b"META-INF/", b"", False), (b"META-INF/MANIFEST.MF", b"Manifest", False)]),
    bytes(257) + b"ustar  \0" + bytes(247),
    bytes(257) + b"ustar\x0000" + bytes(247),
]


def main(root):
    # repair: choices (1 backslash, 2 magic, 4 lead bytes, 8 a listed word), row, word.
    for i, (path, row) in enumerate(REPAIR):
        for backslash in (0, 1):
            text = path if backslash else path.replace("\\", "/")
            choice = (1 | 4 if backslash else 0) | 2
            write(os.path.join(root, "repair"), f"example-{i:02}-{backslash}",
                  bytes([choice, ROWS[row], 0]) + bytes(32) + text.encode("latin-1"))
    for row, extension in enumerate(EXTENSIONS):
        for i, pattern in enumerate(EVERY_ROW):
            name = pattern.format(ext=extension, EXT=extension.upper())
            write(os.path.join(root, "repair"), f"row-{row:02}-{extension}-{i:02}",
                  bytes([2, row, 0]) + bytes(32) + name.encode("latin-1"))
    write(os.path.join(root, "repair"), "double-byte",
          bytes([1 | 4 | 2, ROWS["zip"], 0]) + bytes(32) + b"C:\\dl\\a.b\x95\x5c")
    # A UTF-8 folder name that ends in a Shift JIS lead byte, under '/' with lead bytes.
    write(os.path.join(root, "repair"), "lead-byte-folder",
          bytes([4 | 2, ROWS["rar"], 0]) + bytes(32) + "/tmp/x.\u3042/song".encode())
    # A word of the lists appended: a container of the row, a download in progress, a part.
    for i, (path, row) in enumerate(KEPT):
        write(os.path.join(root, "repair"), f"kept-{i:02}",
              bytes([2 | 8, ROWS[row], i * 7]) + bytes(32) + path.encode("latin-1"))
    # listed_name: choices (1 lead bytes, 2 magic, 4 the folder ending in 0x5C), row.
    for i, name in enumerate(LISTED):
        for choice, row in ((2, ROWS["zip"]), (1 | 2, ROWS["rar"]), (1 | 2 | 4, ROWS["rar"])):
            write(os.path.join(root, "listed_name"), f"name-{i:02}-{choice:x}-{row}",
                  bytes([choice, row]) + bytes(32) + name)
    # further_in: the name's extension, then the bytes read.
    for i, start in enumerate(FURTHER_IN):
        for choice in (0, 1, 5):
            write(os.path.join(root, "further_in"), f"start-{i:02}-{choice}",
                  bytes([choice]) + start[:512])
    for i, tail in enumerate(TAILS):
        write(os.path.join(root, "tokenizer"), f"tail-{i:02}", bytes([i * 5]) + tail)
    for i, line in enumerate(LINES):
        write(os.path.join(root, "command_tail"), f"line-{i:02}", line)
    for i, name in enumerate(QUOTED):
        for locale in (0, 1):
            write(os.path.join(root, "shell_quote"), f"name-{i:02}-{locale}", bytes([locale]) + name)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py FOLDER")
    main(sys.argv[1])
