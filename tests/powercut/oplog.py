"""Reads the power-cut file system's operation logs (the text form of tests/powercut/op_record.h):
one record per line, `kind key=value ...`, names in hex, and `len=N` records followed by N raw
bytes and a newline. Only what the cut model needs is kept: the bytes are skipped."""

from __future__ import annotations

from dataclasses import dataclass, field

FLUSH_KINDS = frozenset({"fsync", "fsyncdir"})
SET_SIZE = 8  # kSetSize of op_record.h


@dataclass(frozen=True)
class Record:
    index: int  # its place in its own log, from 0
    kind: str
    numbers: dict[str, int] = field(default_factory=dict)
    name: bytes = b""
    new_name: bytes = b""

    def get(self, key: str) -> int:
        return self.numbers.get(key, 0)

    @property
    def ts(self) -> int:
        """CLOCK_MONOTONIC nanoseconds when the file system applied it."""
        return self.get("ts")

    @property
    def is_flush(self) -> bool:
        return self.kind in FLUSH_KINDS


def read_log(path: str) -> list[Record]:
    records: list[Record] = []
    with open(path, "rb") as log:
        while True:
            line = log.readline()
            if not line:
                return records
            if not line.endswith(b"\n"):
                raise ValueError(f"{path}: record {len(records)} is cut off")
            words = line[:-1].split(b" ")
            numbers: dict[str, int] = {}
            names = {b"name": b"", b"new_name": b""}
            length = None
            for word in words[1:]:
                key, _, value = word.partition(b"=")
                if key in names:
                    names[key] = bytes.fromhex(value.decode())
                elif key == b"len":
                    length = int(value)
                else:
                    numbers[key.decode()] = int(value)
            if length is not None:
                log.seek(length, 1)
                if log.read(1) != b"\n":
                    raise ValueError(f"{path}: the bytes of record {len(records)} are cut off")
            records.append(
                Record(len(records), words[0].decode(), numbers, names[b"name"], names[b"new_name"])
            )
