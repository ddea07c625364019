#!/usr/bin/python3
"""Reads the 510 blocks of loop 1's data archive from km3040-sim with pyserial, as a plain script
would, and prints blocks per second: the figure to hold comframe_blocks_bench against.

    bench/pyserial_blocks.py build/sim/km3040-sim [ROUNDS]

Starts the simulator unpaced on a pseudo-terminal of its own and stops it again at the end.
Needs pyserial (Debian: python3-serial)."""
import os
import subprocess
import sys
import tempfile
import time

import serial

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
CMD_ARCH_BLOCK_RD = 30
BLOCKS, BLOCK_SIZE, LAST_BLOCK_SIZE = 510, 128, 116


def crc8(crc, byte):
    for _ in range(8):
        crc = ((crc >> 1) ^ 0x8C) if (crc ^ byte) & 1 else crc >> 1
        byte >>= 1
    return crc


def frame(command, data):
    crc = crc8(0xDE, FEND)
    out = bytearray([FEND])
    for value in [command, len(data), *data]:
        crc = crc8(crc, value)
        out += {FEND: bytes([FESC, TFEND]), FESC: bytes([FESC, TFESC])}.get(value, bytes([value]))
    out += {FEND: bytes([FESC, TFEND]), FESC: bytes([FESC, TFESC])}.get(crc, bytes([crc]))
    return bytes(out)


def receive(port):
    """One frame without an address byte: (command, data), or None on a timeout or a bad frame."""
    values, escaped, started = [], False, False
    while True:
        chunk = port.read(max(1, port.in_waiting))
        if not chunk:
            return None
        for byte in chunk:
            if not started:
                started = byte == FEND
                continue
            if escaped:
                escaped = False
                byte = {TFEND: FEND, TFESC: FESC}.get(byte)
                if byte is None:
                    return None
            elif byte == FESC:
                escaped = True
                continue
            values.append(byte)
            if len(values) >= 2 and len(values) == values[1] + 3:
                crc = crc8(0xDE, FEND)
                for value in values:
                    crc = crc8(crc, value)
                return (values[0], bytes(values[2:-1])) if crc == 0 else None


def read_archive(port):
    for i in range(BLOCKS):
        offset = (i + 2) * BLOCK_SIZE
        size = LAST_BLOCK_SIZE if i == BLOCKS - 1 else BLOCK_SIZE
        port.write(frame(CMD_ARCH_BLOCK_RD, [offset & 0xFF, offset >> 8, 0, 0, size]))
        answer = receive(port)
        if answer is None or answer[0] != CMD_ARCH_BLOCK_RD or len(answer[1]) != size:
            sys.exit(f"block {i} was not read")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    with tempfile.TemporaryDirectory() as folder:
        link = os.path.join(folder, "port")
        sim = subprocess.Popen([sys.argv[1], "--pty-link", link])
        try:
            for _ in range(100):
                if os.path.exists(link):
                    break
                time.sleep(0.05)
            with serial.Serial(link, 115200, timeout=0.5) as port:
                read_archive(port)  # once to warm up
                start = time.perf_counter()
                for _ in range(rounds):
                    read_archive(port)
                elapsed = time.perf_counter() - start
        finally:
            sim.terminate()
            sim.wait()
    print(f"pyserial: {rounds * BLOCKS / elapsed:.0f} blocks/s ({elapsed / rounds * 1000:.0f} ms a read of {BLOCKS} blocks)")


if __name__ == "__main__":
    main()
