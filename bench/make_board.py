#!/usr/bin/env python3
"""Writes a large board for the benchmark: one conference with AREAS directory listings
of LINES lines each, plus the upload area's listing of the same size.

The layout is the one the programs read:

    OUT/AreaHdr.txt, OUT/MainHdr.txt     the optional header texts (run the programs here)
    OUT/PCB/PCBOARD.DAT                  94 lines; line 31 names the conference records
    OUT/PCB/CNAMES                       conference 0's record of 33 lines
    OUT/PCB/MAIN/DIR.LST                 one 96-byte record per area
    OUT/PCB/MAIN/DIR001 ... DIRnnn       the area listings
    OUT/PCB/UPLOAD/UPLOADS.LST           the upload area's listing
    OUT/listings.txt                     the DOS names of all listings, for io_floor

with drive C: mapped to OUT (DOSDRIVE_C=OUT). Lines end in CR LF and are code page 437
bytes: file entries with a size in columns 15 to 21, continuation lines, now and then a
line longer than 80 characters, and on every fourth listing a header block as TALVEN
writes it (on the others a short banner), which both programs drop.

The output depends only on the parameters: the same seed gives the same bytes.
"""

import argparse
import os
import random
import sys

CRLF = b"\r\n"

WORDS = (
    "archiver utility disk tools text editor viewer game adventure arcade shareware "
    "freeware update patch driver printer modem terminal program fast small simple "
    "complete manual source code library graphics sound music player converter backup "
    "restore checker scanner virus database spreadsheet calendar address book notes "
    "menu system door board mail reader offline packer unpacker font icons demo tutorial "
    "registered version with help screens and examples for DOS windows network support"
).split()

EXTENSIONS = ("ZIP", "ARJ", "LZH", "EXE", "TXT", "ARC", "COM", "DOC")

# The header block of a listing TALVEN has rebuilt before, in code page 437 (box lines
# in light magenta, the title in white): the programs must drop it.
OLD_HEADER = [
    b"@X0D\xd5" + b"\xcd" * 76 + b"\xb8",
    b"@X0D\xb3" + b" " * 30 + b"@X0FBenchmark Board" + b" " * 30 + b"@X0D\xb3",
    b"@X0D\xb3" + b" " * 32 + b"@X0FSome Area" + b" " * 34 + b"@X0D\xb3",
    b"@X0D\xd4" + b"\xcd" * 76 + b"\xbe",
    b"@X0B  Files marked with * are new since the last rebuild.",
    b"@X0D\xd5" + b"\xcd" * 76 + b"\xb8",
    b"@X0D\xb3" + b" " * 14 + b"@X03Total Files: 1234" + b" " * 14
    + b"@X03Total Bytes: 123456789" + b" " * 8 + b"@X0D\xb3",
    b"@X0D\xc6" + b"\xcd" * 12 + b"\xd1" + b"\xcd" * 7 + b"\xd1" + b"\xcd" * 10 + b"\xd1"
    + b"\xcd" * 44 + b"\xb5",
    b"@X0D\xb3 @X0CFile Name  @X0D\xb3 @X0CSize  @X0D\xb3   @X0CDate   @X0D\xb3"
    b" @X0CFile Description  " + b" " * 12 + b"TALVEN v1.10 @X0D\xb3",
    b"@X0D\xd4" + b"\xcd" * 12 + b"\xcf" + b"\xcd" * 7 + b"\xcf" + b"\xcd" * 10 + b"\xcf"
    + b"\xcd" * 44 + b"\xbe",
    b" ",
]

BANNER = [
    b"@X0F" + b"-" * 66,
    b"@X0E   Files of this area, newest last",
    b"@X0F" + b"-" * 66,
    b"",
]


class Lines:
    """The listing lines, drawn from one seeded generator. Only random() is used, whose
    sequence Python keeps the same from version to version; each draw is split into
    several small choices, which keeps a board of millions of lines quick to write."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        # Descriptions are cut from one long run of words, at a drawn start and length;
        # names and dates come from tables made once.
        words = [WORDS[self.below(len(WORDS))] for _ in range(20000)]
        self.prose = " ".join(words).encode("ascii")
        self.names = []
        for _ in range(40000):
            stem = bytes(65 + self.below(26) for _ in range(3 + self.below(6)))
            extension = EXTENSIONS[self.below(len(EXTENSIONS))].encode("ascii")
            # The name in columns 1 to 12 and the blank in column 13.
            self.names.append(padded(stem + b"." + extension, 13))
        self.dates = [b"  %02d-%02d-%02d  " % (month, day, year)
                      for month in range(1, 13) for day in range(1, 29) for year in range(90, 98)]

    def below(self, n):
        return int(self.rng.random() * n)

    def draw(self):
        return int(self.rng.random() * (1 << 52))

    def text(self, length, choice):
        start = choice % (len(self.prose) - 200)
        piece = self.prose[start:start + length]
        # Start and end on whole words, the first letter in capitals.
        space = piece.find(b" ")
        piece = piece[space + 1:] if 0 <= space < 12 else piece
        end = piece.rfind(b" ")
        if end > 0:
            piece = piece[:end]
        return piece[:1].upper() + piece[1:]

    def file_entry(self):
        r = self.draw()
        r, name = divmod(r, len(self.names))
        r, size = divmod(r, 3_000_000)
        r, date = divmod(r, len(self.dates))
        r, length = divmod(self.draw(), 28)
        # The size ends in column 21, the date stands in columns 24 to 31, the
        # description starts in column 34 and ends by column 80.
        return (self.names[name] + b"%8d" % (1000 + size) + self.dates[date]
                + self.text(24 + length, r))

    def continuation(self):
        r = self.draw()
        r, length = divmod(r, 35)
        r, long_line = divmod(r, 500)
        line = b" " * 31 + b"| " + self.text(14 + length, r)
        # Now and then a description runs far past column 80: it is carried whole.
        if long_line == 0:
            r = self.draw()
            r, extra = divmod(r, 140)
            line += b" " + self.text(60 + extra, r)
        return line

    def listing(self, count, old_header):
        front = OLD_HEADER if old_header else BANNER
        lines = list(front[:count])
        while len(lines) < count:
            # Two thirds are file entries, the rest their continuation lines.
            lines.append(self.file_entry() if self.rng.random() < 2 / 3 else self.continuation())
        return CRLF.join(lines) + CRLF


def padded(text, width):
    return text[:width].ljust(width, b" ")


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def make_board(out, areas, lines, seed):
    """Writes the board into the folder `out` (made when missing); returns its size in
    bytes (listings only)."""
    if not 1 <= areas <= 499:
        raise ValueError("areas must be 1 to 499")
    for sub in ("PCB/MAIN", "PCB/UPLOAD"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)

    write(os.path.join(out, "AreaHdr.txt"),
          b"@X0B  Files marked with * are new since the last rebuild." + CRLF)
    write(os.path.join(out, "MainHdr.txt"),
          CRLF.join([b"@X0B  Welcome to the file areas of the benchmark board.",
                     b"@X0B  Type the area number to see its files."]) + CRLF)

    pcboard = [b"0"] * 94
    pcboard[0] = b"PCBoard Configuration"
    pcboard[30] = b"C:\\PCB\\CNAMES"
    pcboard[93] = b"Benchmark Board"
    write(os.path.join(out, "PCB", "PCBOARD.DAT"), CRLF.join(pcboard) + CRLF)

    record = [b"0"] * 33
    record[0] = b"Main"
    record[14] = b"C:\\PCB\\UPLOAD\\UPLOADS.LST"
    record[29] = b"C:\\PCB\\MAIN\\DIR"
    record[30] = b"C:\\PCB\\MAIN\\DIR.LST"
    write(os.path.join(out, "PCB", "CNAMES"), CRLF.join(record) + CRLF)

    # 96-byte records: the listing's name in columns 1 to 30, the files' path in 31 to
    # 60, the description in 61 to 95.
    names = [f"C:\\PCB\\MAIN\\DIR{area:03d}" for area in range(1, areas + 1)]
    records = b"".join(
        padded(name.encode("ascii"), 30) + padded(b"C:\\FILES\\", 30)
        + padded(f"Area {area:03d}".encode("ascii"), 35) + b" "
        for area, name in enumerate(names, start=1))
    write(os.path.join(out, "PCB", "MAIN", "DIR.LST"), records)

    generator = Lines(seed)
    total = 0
    hosts = [os.path.join(out, "PCB", "MAIN", f"DIR{area:03d}") for area in range(1, areas + 1)]
    hosts.append(os.path.join(out, "PCB", "UPLOAD", "UPLOADS.LST"))
    for index, host in enumerate(hosts):
        data = generator.listing(lines, old_header=index % 4 == 0)
        write(host, data)
        total += len(data)

    names.append("C:\\PCB\\UPLOAD\\UPLOADS.LST")
    write(os.path.join(out, "listings.txt"), "\r\n".join(names).encode("ascii") + CRLF)
    return total


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the folder to write the board into")
    parser.add_argument("--areas", type=int, default=499)
    parser.add_argument("--lines", type=int, default=5000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    total = make_board(args.out, args.areas, args.lines, args.seed)
    print(f"{args.out}: {args.areas} areas and the upload area, {args.lines} lines each, "
          f"{total / 1e6:.1f} MB of listings")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
