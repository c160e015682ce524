#!/usr/bin/env python3
"""Writes kpack's benchmark data set into a folder: a third text (repetitive, compresses),
a third random bytes (stored), a third zeros, a fake stub, an engine and bench.ini.
The same size always gives the same bytes.
Usage: make-bench-data.py FOLDER [MiB, default 512]"""
import os
import random
import sys

MIB = 1 << 20


def write_text(path, size, rng):
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
    with open(path, 'w') as f:
        written = 0
        while written < size:
            line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
            f.write(line)
            written += len(line)


def main():
    folder = sys.argv[1]
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    third = size_mib // 3
    rng = random.Random(1)
    os.makedirs(folder, exist_ok=True)
    write_text(os.path.join(folder, 'text.log'), third * MIB, rng)
    with open(os.path.join(folder, 'binary.bin'), 'wb') as f:
        for _ in range(third):
            f.write(rng.randbytes(MIB))
    with open(os.path.join(folder, 'zeros.img'), 'wb') as f:
        for _ in range(size_mib - 2 * third):
            f.write(bytes(MIB))
    stub = bytearray(261120)  # the size of the previous generation's stub
    stub[0:2] = b'MZ'
    stub[256:258] = b'PE'
    with open(os.path.join(folder, 'stub.exe'), 'wb') as f:
        f.write(stub)
    with open(os.path.join(folder, 'Engine.exe'), 'wb') as f:
        f.write(b'MZ engine')
    with open(os.path.join(folder, 'bench.ini'), 'w') as f:
        f.write('[package]\nstub = stub.exe\n[info]\ntoken = BENCH-TOKEN\n[engine]\nfile = Engine.exe\n'
                '[files]\ntext.log\nbinary.bin\nzeros.img\n[language English]\ns1 = Extracting Files...\n')


if __name__ == '__main__':
    main()
