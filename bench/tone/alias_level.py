#!/usr/bin/python3
"""Alias level of steady legato notes as tunelo-play -o renders them at 48 kHz: over one
second from the middle of each note, the energy away from the harmonics of
1,193,180/divisor relative to the energy at them, Blackman-Harris window (numpy's FFT;
a cross-check of bench-tone's own transform).

usage: alias_level.py PATH/TO/tunelo-play
"""

import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

CLOCK = 1193180
OCTAVE_SIX = [4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902]
NOTES = [("C of octave 0", "o0c", 0, 0), ("C of octave 2", "o2c", 0, 2),
         ("C of octave 4", "o4c", 0, 4), ("B of octave 5", "o5b", 11, 5),
         ("B of octave 6", "o6b", 11, 6)]


def divisor(semitone, octave):
    shift, value = 6 - octave, OCTAVE_SIX[semitone]
    f = value if shift == 0 else (value >> shift) + ((value >> (shift - 1)) & 1)
    return CLOCK // f


def alias_db(x, f0, rate):
    n = len(x)
    t = 2 * np.pi * np.arange(n) / (n - 1)
    w = 0.35875 - 0.48829 * np.cos(t) + 0.14128 * np.cos(2 * t) - 0.01168 * np.cos(3 * t)
    spectrum = np.abs(np.fft.rfft(x * w, 4 * n)) ** 2
    f = np.arange(len(spectrum)) * rate / (4 * n)
    near = np.abs(f - np.round(f / f0) * f0) <= 4.5 * rate / n
    return 10 * np.log10(spectrum[~near].sum() / spectrum[near].sum())


def main():
    binary = sys.argv[1]
    worst = -1000.0
    with tempfile.TemporaryDirectory() as tmp:
        for name, text, semitone, octave in NOTES:
            out = os.path.join(tmp, "note.wav")
            subprocess.run([binary, "-o", out, "--rate", "48000", "t60ml l1 " + text], check=True)
            with wave.open(out) as w:
                x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
            d = divisor(semitone, octave)
            level = alias_db(x[48000:96000], CLOCK / d, 48000)
            worst = max(worst, level)
            print(f"{name:15} divisor {d:5}  alias {level:6.1f} dB")
    print(f"worst {worst:.1f} dB (goal -80 dB or lower)")
    return 0 if worst <= -80 else 1


if __name__ == "__main__":
    sys.exit(main())
