#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

Each seed is one case of the library's behaviour that the unit tests also
cover (a parser input, a walk over scripted devices, a zone of each mode and
type, a failing GPU API call, an export call), encoded in the byte format that
the target's CFuzzInput reads (FuzzSupport.h); the encoder below mirrors each
target's reads one for one, so a change of a target's reads needs the same
change here. Run it from anywhere; it rewrites
the corpus directories it owns.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Enc:
    """The writer side of CFuzzInput."""

    def __init__(self):
        self.b = bytearray()

    def byte(self, v):
        self.b.append(v & 0xFF)

    def bool(self, v):
        self.byte(1 if v else 0)

    def take(self, n, v):
        self.b += (v & ((1 << (8 * n)) - 1)).to_bytes(n, "little")

    def below(self, bound, v):
        assert 0 <= v < bound, (v, bound)
        if bound <= 256:
            self.byte(v)
        else:
            self.take(4, v)

    def pick(self, values, v, any_too=True):
        n = len(values) + (1 if any_too else 0)
        if v in values:
            self.below(n, values.index(v))
        else:
            assert any_too
            self.below(n, len(values))
            self.take(4, v)

    def fill(self, data):
        self.b += bytes(data)

    def blob(self, max_length, data):
        if max_length < 256:
            self.below(max_length + 1, len(data))
        else:
            self.take(2, len(data))
        self.fill(data)

    def text(self, max_units, s):
        self.below(max_units + 1, len(s))
        for c in s:
            self.byte(0xC0)  # any unit, given whole
            self.take(2, ord(c))


def write(target, name, enc):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(enc.b))


def clear(target):
    d = os.path.join(HERE, "corpus", target)
    if os.path.isdir(d):
        for n in os.listdir(d):
            os.remove(os.path.join(d, n))


# ---- parsers ------------------------------------------------------------------
PARSER_CAPACITY = {0: 600, 1: 600, 2: 12, 3: 300, 4: 600}


def parser_seed(name, routine, text, use_last=None, terminated=True):
    e = Enc()
    e.below(5, routine)
    if routine == 4:
        e.bool(use_last)
    cap = len(text) + (1 if terminated else 0)
    e.below(PARSER_CAPACITY[routine] + 1, cap)
    e.text(cap, text)
    write("parsers", name, e)
    if terminated:
        parser_seed(name + "-unterminated", routine, text, use_last, False)


def parsers():
    clear("parsers")
    iid = "PCI\\VEN_10DE&DEV_ABCD&SUBSYS_12345678&REV_A1\\4&1234&0&0008"
    for name, routine, text, last in [
        ("clean-two-semicolons", 0, "a;b;NVIDIA GeForce", None),
        ("clean-ends-in-semicolon", 0, "@oem12.inf,%nvidia%;", None),
        ("clean-inf-description", 0, "@oem12.inf,%nvidia_dev.2204%;NVIDIA GeForce RTX 3090", None),
        ("trim-leading-blanks", 1, "  abc", None),
        ("trim-tab-and-blank", 1, "\tabc ", None),
        ("trim-blanks-only", 1, "   ", None),
        ("hex-upper", 2, "10DE", None),
        ("hex-lower", 2, "10de", None),
        ("hex-other-character", 2, "1G2", None),
        ("instance-id", 3, iid, None),
        ("instance-id-34-units", 3, iid[:34], None),
        ("instance-id-35-units", 3, iid[:35], None),
        ("location-registry-form", 4, "@System32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(3,0,1)", True),
        ("location-two-pairs-last", 4, "a(1,2,3)b(4,5,6)", True),
        ("location-two-pairs-first", 4, "a(1,2,3)b(4,5,6)", False),
        ("location-close-only", 4, "7,8,9)", True),
        ("location-open-only", 4, "(3,0", True),
        ("location-blanks", 4, "( 3, 0, 1)", True),
        ("location-leading-commas", 4, "(,,7,8)", True),
        ("location-300", 4, "(300,0,0)", True),
        ("location-negative", 4, "(-1,0,0)", False),
    ]:
        parser_seed(name, routine, text, last)


# ---- walk ---------------------------------------------------------------------
VENDORS = [0x10DE, 0x1002, 0x8086, 0x0000]
RAM = [0, 1048575, 1048576, 2147483647, 2147483648, 4293918720, 0xFFFFFFFF]
RAM_SIGNED = [v if v < 2**31 else v - 2**32 for v in RAM]
WELL = 6  # ScriptValue: well-formed text plus a suffix; 1: well-formed alone


def value(e, how, payload=None):
    """ScriptValue: 'absent', 'well', 'text', 'raw', 'fails'."""
    if how == "absent":
        e.below(7, 0)
    elif how == "well":
        e.below(7, 1)
    elif how == "text":
        e.below(7, 2)
        e.text(700, payload)
    elif how == "raw":
        e.below(7, 4)
        e.blob(1100, payload)
    elif how == "fails":
        e.below(7, 5)
        e.below(300, payload)


def display(e, vendor=0x10DE, device=0x2204, subsys=0x38801462, bus=3, desc="well", location="well",
            driver=True, date="well", version="well", short_id=None, text_id=None, instance=0x1A6F5C8B):
    if text_id is not None:
        e.below(4, 0)
        e.text(300, text_id)
    else:
        e.below(4, 1)
        e.pick(VENDORS, vendor)
        e.take(2, device)
        e.take(4, subsys)
        e.byte(0xA1)
        e.take(4, instance)  # boards with the same four IDs still differ here
        e.take(2, 0x19)
        if short_id is None:
            e.below(8, 1)
        else:
            e.below(8, 0)
            e.byte(short_id)  # Below(length + 1): the IDs here are shorter than 256 units
    e.byte(0)  # flags: device readable, key present
    e.below(4, 1)
    e.below(8, bus) if bus < 8 else None
    e.below(32, 0)
    e.below(8, 0)
    e.text(3, "01")
    value(e, desc[0], desc[1]) if isinstance(desc, tuple) else value(e, desc)
    value(e, location)
    if not driver:
        e.below(4, 0)
        return
    e.below(4, 2)
    e.below(10, 1)
    value(e, date)
    value(e, version)


def walk_seed(name, displays, memory=True, wmi_fail=None, set_error=None, os_major=10, extra_controllers=()):
    e = Enc()
    e.below(3, {5: 0, None: 1, 10: 2}[os_major])
    if set_error is None:
        e.below(16, 1)
    else:
        e.below(16, 0)
        e.below(2000, set_error - 1)
    e.below(15, len(displays))
    for k, d in enumerate(displays):
        display(e, **dict(dict(instance=0x1A6F5C8B + k), **d))
    if memory:
        e.below(4, 1)
        for _ in displays:
            e.below(4096, 2047)  # 2048 MiB less one byte: rounds up to 2048
    else:
        e.below(4, 0)
    e.below(13, len(extra_controllers))
    for (matching, ram) in extra_controllers:
        if displays:
            e.below(len(displays), matching)
        e.below(3, 1)
        e.pick(RAM_SIGNED, ram)
        e.byte(0x3F)
    if wmi_fail is None:
        e.below(3, 1)
    else:
        e.below(3, 0)
        e.take(2, 1 << wmi_fail)
    e.below(12, 0)
    write("walk", name, e)


def walk():
    clear("walk")
    rig = [
        dict(vendor=0x1002, device=0x699F, subsys=0xE3451DA2, bus=1),
        dict(vendor=0x10DE, device=0x2204, subsys=0x38801462, bus=3),
        dict(vendor=0x10DE, device=0x2786, subsys=0x40F11458, bus=5),
    ]
    walk_seed("default-rig", rig)
    walk_seed("buses-3-then-1", [dict(bus=3, device=0x1111), dict(bus=1, device=0x2222, date="absent")])
    walk_seed("buses-5-3-1", [dict(bus=5, device=0x5555), dict(bus=3, device=0x3333), dict(bus=1, device=0x1111)])
    walk_seed("bus-0-only", [dict(bus=0)])
    walk_seed("no-devices", [])
    walk_seed("value-longer-than-buffer", [dict(desc=("raw", b"\x41\x00" * 540))])
    walk_seed("twelve-devices", [dict(bus=1 + (k % 7), device=0x2000 + k) for k in range(12)])
    walk_seed("no-driver-date", [dict(date="absent"), dict(bus=4, device=0x2205, driver=False)])
    walk_seed("instance-id-without-ids", [dict(bus=2, text_id="PCI\\VEN_10DE&DEV_2204")])
    walk_seed("location-missing", [dict(location="absent"), dict(bus=2)])
    walk_seed("description-read-fails", [dict(desc=("fails", 5))])
    walk_seed("same-board-twice", [dict(bus=3), dict(bus=4)], extra_controllers=[(0, 2147483648)])
    walk_seed("wmi-connect-fails", rig, wmi_fail=2)
    walk_seed("wmi-next-times-out", rig, wmi_fail=6)
    walk_seed("device-set-refused", rig, set_error=1359)
    walk_seed("os-version-5", rig, os_major=5)
    walk_seed("os-version-unknown", rig, os_major=None)
    walk_seed("no-memory-objects", rig, memory=False)


# ---- zones --------------------------------------------------------------------
ZONE_INDICES = [0, 1, 2, 7, 30, 31, 32, 33, -1, 2**31 - 1, -2**31]
MODES = [0, 1, 2, -1]
TYPES = [0, 1, 2, 3, 4, 5]
STATUSES_ZONES = [0, 0, 0, -1, -3, 7]


def zone_record(zone, mode, type_, color0=0x00FF8040, color1=0xFF102030, b0=100, b1=300, w0=7, w1=0x1FF,
                cycle=0xDEADBEEF, group=3, rise=70000, fall=250, ta=500, tb=600, idle=700, phase=800):
    return struct.pack("<i16I", zone, mode & 0xFFFFFFFF, type_ & 0xFFFFFFFF, color0, color1, b0, b1, w0, w1, cycle,
                       group, rise, fall, ta, tb, idle, phase)


def zones_gpu(e, zone, mode, type_, statuses):
    e.take(4, 0x1234 + zone)
    e.take(4, 0x5678 + type_)
    if 0 <= zone < 32:
        e.pick(MODES, mode)
        e.pick(TYPES, type_)
    for s in statuses:
        e.pick(STATUSES_ZONES, s)


def zones():
    clear("zones")
    ok = [0] * 6
    e = Enc()
    e.below(3, 0)
    zones_gpu(e, -1, 0, 0, ok)
    e.fill(b"\xee" * 64)
    e.take(4, 0)
    write("zones", "info", e)
    e = Enc()
    e.below(3, 0)
    zones_gpu(e, -1, 0, 0, [-1, 0, 0, 0, 0, 0])
    e.fill(b"\xee" * 64)
    e.take(4, 5)
    write("zones", "info-fails", e)
    for mode in (0, 1):
        for type_ in (1, 2, 3, 4):
            for op in (1, 2):
                e = Enc()
                e.below(3, op)
                e.pick(ZONE_INDICES, 2)
                zones_gpu(e, 2, mode, type_, ok)
                e.fill(zone_record(2, mode, type_))
                if op == 2:
                    e.below(8, 1)
                    e.pick(MODES, mode)
                    e.pick(TYPES, type_)
                e.take(4, 0)
                write("zones", "%s-mode%d-type%d" % ("get" if op == 1 else "set", mode, type_), e)
    for name, op, zone, mode, type_, statuses in [
        ("get-mode-2", 1, 0, 2, 1, ok),
        ("get-type-5", 1, 0, 0, 5, ok),
        ("set-mode-2", 2, 0, 2, 1, ok),
        ("set-zone-31", 2, 31, 0, 1, ok),
        ("set-zone-32", 2, 32, 0, 1, ok),
        ("get-zone-minus-1", 1, -1, 0, 1, ok),
        ("set-read-fails", 2, 0, 0, 1, [0, -1, 0, 0, 0, 0]),
        ("set-write-refused", 2, 0, 1, 3, [0, 0, -1, 0, 0, 0]),
    ]:
        e = Enc()
        e.below(3, op)
        e.pick(ZONE_INDICES, zone)
        zones_gpu(e, zone, mode, type_, statuses)
        e.fill(zone_record(zone, mode, type_))
        if op == 2:
            e.below(8, 1)
            e.pick(MODES, mode)
            e.pick(TYPES, type_)
        e.take(4, 0)
        write("zones", name, e)


# ---- devices ------------------------------------------------------------------
COUNTS = [0, 1, 2, 5, 31, 32, 33, 64, -1, 2**31 - 1, -2**31]
DEVICE_TYPES = [0, 1, 2, 3, 4]
STATUSES_DEVICES = [0, 0, 0, -1, -3, 9]


def devices_gpu(e, info_count, control_count, statuses):
    e.take(4, 0xABC)
    e.take(4, 0xDEF)
    e.pick(COUNTS, info_count)
    e.pick(COUNTS, control_count)
    for i in range(32):
        e.pick(DEVICE_TYPES, i % 5)
    for s in statuses:
        e.pick(STATUSES_DEVICES, s)


def device_control_record(count, flag=2):
    out = struct.pack("<I4s", count & 0xFFFFFFFF, b"\xee" * 4)
    for i in range(32):
        out += struct.pack("<IB3sQ", 10 + i, flag if i % 2 else 0, b"\xee" * 3, 0x0123456789ABCDEF + i)
    return out


def devices():
    clear("devices")
    ok = [0] * 6
    for name, op, info_count, control_count, set_count, statuses in [
        ("info-none", 0, 0, 0, 0, ok),
        ("info-five", 0, 5, 0, 0, ok),
        ("info-count-33", 0, 33, 0, 0, ok),
        ("info-fails", 0, 5, 0, 0, [0, 0, 0, -1, 0, 0]),
        ("control-none", 1, 0, 0, 0, ok),
        ("control-flags", 1, 0, 5, 0, ok),
        ("control-count-minus-1", 1, 0, -1, 0, ok),
        ("control-fails", 1, 0, 5, 0, [0, 0, 0, 0, -1, 0]),
        ("set-zero", 2, 0, 0, 0, ok),
        ("set-flag-2", 2, 0, 0, 4, ok),
        ("set-32", 2, 0, 0, 32, ok),
        ("set-33", 2, 0, 0, 33, ok),
        ("set-minus-1", 2, 0, 0, -1, ok),
        ("set-refused", 2, 0, 0, 3, [0, 0, 0, 0, 0, -1]),
    ]:
        e = Enc()
        e.below(3, op)
        devices_gpu(e, info_count, control_count, statuses)
        if op == 0:
            e.fill(b"\xee" * 388)
        else:
            e.fill(device_control_record(set_count))
            if op == 2:
                e.pick(COUNTS, set_count)
        e.take(4, 0)
        write("devices", name, e)


# ---- exports ------------------------------------------------------------------
EXPORT_VENDORS = [0x10DE, 0x10DE, 0x1002, 0x8086]
INDICES = [-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -2**31, 2**31 - 1]
RECORD_SIZE = {4: 516, 5: 68, 6: 68, 7: 388, 8: 520, 9: 520}


def rig(e, vendors, gpus, tcc=False):
    """vendors: (vendor, bus) pairs, each found by the memory query; gpus: zone types per GPU."""
    e.below(13, len(vendors))
    for vendor, bus in vendors:
        e.pick(EXPORT_VENDORS, vendor)
        e.below(8, bus)
        e.below(8, 1)
    e.below(12, len(gpus))
    for k, zone_types in enumerate(gpus):
        e.below(6, len(zone_types))
        for t in zone_types:
            e.below(6, t)
            e.take(4, k)
            e.byte(0)
            e.byte(0)
        e.below(5, 2)
        for t in (1, 2):
            e.below(5, t)
            e.take(4, 0x3)
            e.fill(b"\x01\x02\x03\x04")
        e.below(4, 0 if tcc and k == len(gpus) - 1 else 2)
    e.below(4, 1)


def lighting(e, op, index, null=False, zone=0):
    e.below(14, op)
    e.pick(INDICES, index)
    e.below(8, 0 if null else 1)
    if op in (5, 6):
        e.fill(zone_record(zone, 0, 1)[:68])
        e.below(4, 1)
        e.pick([0, 1, 2, 3, 31, 32, -1], zone, any_too=False)
    elif op in (8, 9):
        e.fill(device_control_record(2))
    else:
        e.fill(b"\xee" * RECORD_SIZE[op])


def every_lighting(e, indices, null=False):
    for index in indices:
        for op in range(4, 10):
            lighting(e, op, index, null)


def exports():
    clear("exports")
    nv, amd, other = 0x10DE, 0x1002, 0x8086

    e = Enc()
    rig(e, [(nv, 1)], [[1]])
    every_lighting(e, range(10))
    e.below(14, 3); e.below(4, 1)   # KxGetIllumVgaInfo before init: all zero
    e.below(14, 2)                  # KxFreeIllumLib before init
    write("exports", "before-init", e)

    e = Enc()
    rig(e, [], [])
    e.below(14, 0); e.below(14, 2); e.below(14, 3); e.below(4, 1)
    write("exports", "no-adapters", e)

    e = Enc()
    rig(e, [(amd, 1), (amd, 2)], [])
    e.below(14, 0)
    every_lighting(e, [0, 1])
    e.below(14, 2)
    write("exports", "amd-only", e)

    e = Enc()
    rig(e, [(nv, 1), (other, 2)], [[1, 3]])
    e.below(14, 0)
    every_lighting(e, [0, 1, -1, 10, 2**31 - 1, -2**31])
    write("exports", "nvidia-then-other", e)

    e = Enc()
    rig(e, [(other, 1), (nv, 2)], [[1]])
    e.below(14, 0)
    every_lighting(e, [1])
    write("exports", "other-then-nvidia", e)

    e = Enc()
    rig(e, [(amd, 1), (nv, 2)], [[4, 2]])
    e.below(14, 0); e.below(14, 2)
    every_lighting(e, [1])
    e.below(14, 0)
    write("exports", "free-stops-at-amd", e)

    e = Enc()
    rig(e, [(nv, 1), (nv, 2)], [[1], [3]], tcc=True)
    e.below(14, 0); e.below(14, 0)
    every_lighting(e, [0, 1], null=True)
    e.below(14, 2); e.below(14, 2); e.below(14, 3); e.below(4, 1)
    write("exports", "two-nvidia-init-twice-free-twice", e)

    e = Enc()
    rig(e, [(nv, 1)], [[1, 2, 3, 4]])
    e.below(14, 0)
    e.below(14, 12); e.below(10, 0); e.below(6, 0)   # a device-capable object at entry 0
    every_lighting(e, [0])
    for op in (3, 4, 5, 6, 7, 8):                     # every GPU operation failing once
        e.below(14, 10); e.below(9, op); e.pick([0, -1, -2, -3, 1], -1); e.below(4, 2)
    every_lighting(e, [0])
    write("exports", "device-object-and-failures", e)

    e = Enc()
    rig(e, [(nv, 1)], [[1]])
    e.below(14, 0)
    e.below(14, 13); e.below(11, 2); e.bool(True)     # the memory query's connection fails
    e.below(14, 0)
    every_lighting(e, [0])
    e.below(14, 13); e.below(11, 9); e.bool(True)     # the device set cannot be opened
    e.below(14, 0)
    e.below(14, 3); e.below(4, 1)
    write("exports", "discovery-fails-after-init", e)


def main():
    parsers()
    walk()
    zones()
    devices()
    exports()
    return 0


if __name__ == "__main__":
    sys.exit(main())
