#!/usr/bin/env python3
"""Prints what Python's zipfile sees in an archive: the result of testzip(),
then one line per entry (name, flag bits, method, extra length, comment
length, CRC, sizes, date and time), and writes each entry's bytes to
NAME.bin in the folder given as the second argument."""
import os
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print("testzip", bad)
    for i in z.infolist():
        print(i.filename, i.flag_bits, i.compress_type, len(i.extra), len(i.comment), i.CRC, i.compress_size,
              i.file_size, "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time, sep="|")
        with open(os.path.join(sys.argv[2], i.filename + ".bin"), "wb") as f:
            f.write(z.read(i))
