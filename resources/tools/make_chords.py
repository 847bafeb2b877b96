#!/usr/bin/env python3
"""Writes resources/chords.plist, the chord dictionary the recogniser loads.

Run it from anywhere:  python3 resources/tools/make_chords.py [--report]

The recogniser answers an exact match of the played pitch classes first and
otherwise the first record, in file order, whose pitch classes hold every
played one. Doubled notes never match exactly, so both roads must give the same
name. Two rules make sure they do:

- every pitch-class set appears once: a set that reads as two chords (C6 and
  Am7, Cdim7 and D#dim7, ...) is named by the reading listed first in CHORD_TYPES;
  the other readings stay with the record under "qms_chord_readings", each with
  its root, and the recogniser names the chord by the one rooted on the bass;
- the records run from fewest notes to most, so a doubled or partial chord is
  named by the smallest chord that holds it; among equal sizes the more common
  reading (earlier in CHORD_TYPES) comes first, then the roots from C up.

--report prints every reading that lost its set to an earlier one (it is kept
as one of that record's readings unless the winner has the same root).
"""

import os
import plistlib
import sys

# Pitch classes are spelled with sharps only, like every other note name the
# program shows.
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

# (suffix, semitones above the root), most common reading first within each size.
# A reading whose set was already taken by an earlier one is left out.
CHORD_TYPES = [
    # two notes: each interval gets one reading
    ("5", (0, 7)),                   # the fifth (its inversion, the fourth, reads as the fifth below)
    ("(no5)", (0, 4)),               # major third
    ("m(no5)", (0, 3)),              # minor third
    ("7(no3,no5)", (0, 10)),         # minor seventh (the major second reads as this)
    ("maj7(no3,no5)", (0, 11)),      # major seventh (the minor second reads as this)
    ("dim(no3)", (0, 6)),            # tritone
    # triads
    ("", (0, 4, 7)),
    ("m", (0, 3, 7)),
    ("dim", (0, 3, 6)),
    ("aug", (0, 4, 8)),
    ("sus4", (0, 5, 7)),
    ("sus2", (0, 2, 7)),             # every sus2 set is the sus4 of its fifth
    # four notes
    ("7", (0, 4, 7, 10)),
    ("maj7", (0, 4, 7, 11)),
    ("m7", (0, 3, 7, 10)),
    ("m7b5", (0, 3, 6, 10)),
    ("dim7", (0, 3, 6, 9)),
    ("6", (0, 4, 7, 9)),             # every 6 set is the m7 of its relative minor
    ("m6", (0, 3, 7, 9)),            # every m6 set is a m7b5
    ("7sus4", (0, 5, 7, 10)),
    ("m(maj7)", (0, 3, 7, 11)),
    ("add9", (0, 2, 4, 7)),
    ("madd9", (0, 2, 3, 7)),
    ("add11", (0, 4, 5, 7)),
    ("7#5", (0, 4, 8, 10)),
    ("maj7#5", (0, 4, 8, 11)),
    ("7b5", (0, 4, 6, 10)),
    ("13", (0, 4, 9, 10)),           # the usual voicing of a 13th, without 5th and 9th
    # five notes
    ("9", (0, 2, 4, 7, 10)),
    ("maj9", (0, 2, 4, 7, 11)),
    ("m9", (0, 2, 3, 7, 10)),
    ("6/9", (0, 2, 4, 7, 9)),
    ("7b9", (0, 1, 4, 7, 10)),
    ("7#9", (0, 3, 4, 7, 10)),
    ("maj7#11", (0, 4, 6, 7, 11)),
    ("7#11", (0, 4, 6, 7, 10)),
    ("9sus4", (0, 2, 5, 7, 10)),     # every 9sus4 set is a 6/9
    ("m6/9", (0, 2, 3, 7, 9)),
    ("m(maj9)", (0, 2, 3, 7, 11)),
    ("7b13", (0, 4, 7, 8, 10)),
    ("7#5b9", (0, 1, 4, 8, 10)),
    ("7#5#9", (0, 3, 4, 8, 10)),
    ("7b5b9", (0, 1, 4, 6, 10)),
    ("7b5#9", (0, 3, 4, 6, 10)),
    ("9#5", (0, 2, 4, 8, 10)),
    ("9b5", (0, 2, 4, 6, 10)),       # every 9b5 set is a 9#5
    # six notes
    ("11", (0, 2, 4, 5, 7, 10)),
    ("m11", (0, 2, 3, 5, 7, 10)),
    ("13", (0, 2, 4, 7, 9, 10)),
    ("m13", (0, 2, 3, 7, 9, 10)),
    ("maj13", (0, 2, 4, 7, 9, 11)),  # every maj13 set (no 11th) is a m11
    ("9#11", (0, 2, 4, 6, 7, 10)),
    ("maj9#11", (0, 2, 4, 6, 7, 11)),
    ("13b9", (0, 1, 4, 7, 9, 10)),
    ("7b9b13", (0, 1, 4, 7, 8, 10)),
    ("7#9b13", (0, 3, 4, 7, 8, 10)),
    # seven notes
    ("7alt", (0, 1, 3, 4, 6, 8, 10)),
    ("13#11", (0, 2, 4, 6, 7, 9, 10)),
]


def build():
    """The records in file order, and the readings that lost their set."""
    claimed = {}  # frozenset -> (rank, root, name)
    others = {}   # frozenset -> {root: name}, the first other reading of each root
    lost = []
    for rank, (suffix, steps) in enumerate(CHORD_TYPES):
        for root in range(12):
            pcs = frozenset((root + s) % 12 for s in steps)
            name = NOTE_NAMES[root] + suffix
            if pcs in claimed:
                lost.append((name, claimed[pcs][2]))
                if root != claimed[pcs][1]:
                    others.setdefault(pcs, {}).setdefault(root, name)
                continue
            claimed[pcs] = (rank, root, name)
    records = []
    for pcs, (rank, root, name) in sorted(claimed.items(), key=lambda kv: (len(kv[0]), kv[1][0], kv[1][1])):
        ordered = sorted(pcs)  # the recogniser sorts the played pitch classes ascending
        record = {
            "qms_chord_name": name,
            "qms_chord_code_number": ",".join(str(p) for p in ordered),
            "qms_chord_code_name": ",".join(NOTE_NAMES[p] for p in ordered),
        }
        readings = others.get(pcs, {})
        if readings:
            record["qms_chord_readings"] = [
                {"qms_chord_root": r, "qms_chord_name": readings[r]} for r in sorted(readings)
            ]
        records.append(record)
    return records, lost


def main(argv):
    records, lost = build()
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, os.pardir, "chords.plist")
    with open(target, "wb") as f:
        plistlib.dump({"qms_chords_list": records}, f, fmt=plistlib.FMT_XML)
    print(f"wrote {len(records)} chords to {os.path.normpath(target)}")
    if "--report" in argv:
        for name, winner in lost:
            print(f"  {name} reads as {winner}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
