#!/usr/bin/env python3
"""An independent reader of the container format, used to check what vekpack writes.

Prints one line per member: name, size, attributes, note; then the description.
Exits 1 when the file does not follow the format."""
import sys
import zlib

SEPARATOR = b"*&%#@6&8"
KEY_LENGTH = 5


def fail(why):
    print("read_vek: " + why, file=sys.stderr)
    sys.exit(1)


def main(path, extract_to=None):
    data = open(path, "rb").read()
    if data[:4] not in (b"VEK!", b"ZEM!"):
        fail("bad tag")
    if "%08X" % zlib.crc32(data[:-8]) != data[-8:].decode("ascii"):
        fail("trailer does not match")
    sep = data.find(SEPARATOR)
    if sep < 0:
        fail("no separator")
    cipher = data[4:sep]
    if cipher[:5] != bytes([10, 20, 25, 22, 0]):
        fail("bad lead-in")
    plain = bytes(c - KEY_LENGTH for c in reversed(cipher[5:]))
    fields = plain.split(b"*")
    value = lambda n: fields[n].split(b":")[1]
    count = int(value(1))
    names = value(2).split(b"?")[:count]
    sizes = [int(x) for x in value(3).split(b"?")[:count]]
    stored = [int(x) for x in value(4).split(b"?")[:count]]
    notes = value(5).split(b"?")[:count]
    attrs = [int(x) for x in value(6).split(b"?")[:count]]
    int(value(7))
    body = data[sep + 8:-8]
    if sum(stored) != len(body):
        fail("stored sizes do not cover the data part")
    offset = 0
    for i in range(count):
        block = body[offset:offset + stored[i]]
        offset += stored[i]
        member = b""
        if block:
            length = int.from_bytes(block[:4], "little")
            member = zlib.decompress(block[4:])
            if len(member) != length or length != sizes[i]:
                fail("member %d has the wrong size" % i)
        elif sizes[i]:
            fail("empty block for a non-empty member")
        print("%s\t%d\t%d\t%s" % (names[i].decode("latin-1"), sizes[i], attrs[i], notes[i].decode("latin-1")))
        if extract_to:
            import os
            target = os.path.join(extract_to, *names[i].decode("latin-1").split("\\"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            open(target, "wb").write(member)
    kept = plain[:-7]
    print("description:", kept[kept.find(b"*Dec:") + 5:].decode("latin-1"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
