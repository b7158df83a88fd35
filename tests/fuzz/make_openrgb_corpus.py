#!/usr/bin/env python3
"""Writes the seed corpus of the openrgb fuzz target (tests/fuzz/corpus/openrgb/).

Each seed is a client session as the protocol documents it: the first byte
sets how the stream is cut into reads (openrgb_fuzz.cpp), the rest are
packets. Run it from anywhere; it rewrites that one directory.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "openrgb")


def packet(pid, body=b"", device=0):
    return b"ORGB" + struct.pack("<III", device, pid, len(body)) + body


def u32(*values):
    return b"".join(struct.pack("<I", v) for v in values)


def colours(*cs):
    return struct.pack("<H", len(cs)) + u32(*cs)


def leds(*cs):
    return u32(0) + colours(*cs)


def mode(index, version, speed=50, brightness=100, cs=(0x0000FF,)):
    name = b"Mode\0"
    block = struct.pack("<H", len(name)) + name + u32(index, 0, 0, 100)
    if version >= 3:
        block += u32(0, 100)
    block += u32(1, 2, speed)
    if version >= 3:
        block += u32(brightness)
    block += u32(0, 2) + colours(*cs)
    return u32(0) + struct.pack("<i", index) + block


def hello(version):
    return packet(40, u32(version)) + packet(50, b"seed\0") + packet(0) + packet(1, u32(version), 0) + packet(1, u32(version), 1)


SEEDS = {
    "protocol-0": bytes([0]) + packet(0) + packet(1) + packet(1050, leds(0xFF, 0xFF00)),
    "list-v4": bytes([0]) + hello(4),
    "leds-zone-single": bytes([7]) + hello(4) + packet(1050, leds(0xFF, 0xFF00)) + packet(1051, u32(0, 1) + colours(0xFF0000))
    + packet(1052, u32(0, 0xFFFFFF)) + packet(1, u32(4)),
    "modes-v3": bytes([13]) + hello(3) + packet(1101, mode(1, 3)) + packet(1101, mode(2, 3, 80, 60, (0xFF, 0xFF0000)), 1)
    + packet(1102, mode(3, 3, cs=())) + packet(1100) + packet(1, u32(3)),
    "modes-v2": bytes([64]) + hello(2) + packet(1101, mode(2, 2, 10)) + packet(1000, u32(1, 5)),
    "profiles": bytes([0]) + hello(4) + packet(151, b"evening\0") + packet(150) + packet(1050, leds(1, 2))
    + packet(152, b"evening\0") + packet(153, b"evening\0") + packet(151, b"../up\0"),
    "rescan": bytes([3]) + hello(4) + packet(140) + packet(0) + packet(1, u32(4), 1),
    "stream": bytes([0]) + hello(4) + b"".join(packet(1050, leds(i, i << 8)) for i in range(40)) + packet(1, u32(4)),
    "refusals": bytes([1]) + hello(4) + packet(1052, u32(5, 0), 0) + packet(1050, leds(1), 9) + packet(1101, mode(7, 4))
    + packet(1050, u32(0) + struct.pack("<H", 300)) + packet(77, b"xyz"),
    "bad-magic": bytes([0]) + hello(1) + b"GET / HTTP/1.1\r\n\r\n",
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
