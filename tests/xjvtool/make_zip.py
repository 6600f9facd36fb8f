#!/usr/bin/env python3
"""Writes ZIP archives with Python's zipfile, as an independent writer of
containers for the container tool's tests.

make_zip.py OUT [options] ENTRY...
  ENTRY        NAME=FILE (a file entry with FILE's bytes) or NAME/ (a directory entry)
  --stream     write to a stream that cannot seek (sizes in data descriptors)
  --stored     store instead of deflate
  --zip64      force ZIP64 records for the file entries
  --junk       put one byte in front of the archive
  --no-central cut the archive before its central directory
  --bad-crc N  corrupt the CRC-32 of entry N in its local header
"""
import io
import struct
import sys
import zipfile


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def main(argv):
    out = argv[0]
    opts = {"stream": False, "stored": False, "zip64": False, "junk": False, "no_central": False, "bad_crc": None}
    entries = []
    i = 1
    while i < len(argv):
        a = argv[i]
        if a == "--bad-crc":
            opts["bad_crc"] = argv[i + 1]
            i += 2
            continue
        if a.startswith("--"):
            opts[a[2:].replace("-", "_")] = True
        else:
            entries.append(a)
        i += 1

    sink = Unseekable() if opts["stream"] else io.BytesIO()
    method = zipfile.ZIP_STORED if opts["stored"] else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(sink, "w", compression=method) as z:
        for e in entries:
            if e.endswith("/") and "=" not in e:
                z.writestr(zipfile.ZipInfo(e), b"")
                continue
            name, path = e.split("=", 1)
            with open(path, "rb") as f:
                data = f.read()
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 6, 7, 8, 10))
            info.compress_type = method
            with z.open(info, "w", force_zip64=opts["zip64"]) as w:
                w.write(data)
    data = bytearray(sink.data if opts["stream"] else sink.getvalue())

    # Offsets from the end of central directory record.
    eocd = data.rfind(b"PK\x05\x06")
    cd_offset = struct.unpack_from("<I", data, eocd + 16)[0]
    if opts["bad_crc"] is not None:
        pos = 0
        while pos < cd_offset:
            assert data[pos:pos + 4] == b"PK\x03\x04"
            nlen, xlen = struct.unpack_from("<HH", data, pos + 26)
            name = bytes(data[pos + 30:pos + 30 + nlen]).decode()
            if name == opts["bad_crc"]:
                struct.pack_into("<I", data, pos + 14, struct.unpack_from("<I", data, pos + 14)[0] ^ 0x1)
                break
            csize = struct.unpack_from("<I", data, pos + 18)[0]
            pos += 30 + nlen + xlen + csize
        else:
            raise SystemExit("no such entry to corrupt")
    if opts["no_central"]:
        data = data[:cd_offset]
    if opts["junk"]:
        data = b"\x00" + data
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
