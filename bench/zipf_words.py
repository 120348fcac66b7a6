#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes N words drawn from a word list by Zipf's law (s = 1.1), one a line, to standard output.

The shape of any running text cut into words: a few words make most of it, and most words are
rare. The draw is seeded, so the same list and N give the same bytes.

    python3 bench/zipf_words.py WORDS N > zipf.utf8
"""
import itertools
import random
import sys


def main():
    words = [w for w in open(sys.argv[1], "rb").read().split(b"\n") if w]
    count = int(sys.argv[2])
    weights = itertools.accumulate(1.0 / (rank + 1) ** 1.1 for rank in range(len(words)))
    cumulative = list(weights)
    rng = random.Random(1)
    out = sys.stdout.buffer
    batch = 1 << 16
    for start in range(0, count, batch):
        picks = rng.choices(words, cum_weights=cumulative, k=min(batch, count - start))
        out.write(b"\n".join(picks) + b"\n")


if __name__ == "__main__":
    main()
