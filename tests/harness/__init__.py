"""Code the Python test scripts share.

ctest puts tests/ on PYTHONPATH for every script test, so a script imports what it needs
as `from harness.tmux import Tmux` or `from harness.piano import click`: tmux.py runs a
program in tmux and reads its screen; piano.py starts the piano, clicks and waits for its
keys and cuts sound into notes; pulse.py is a PulseAudio server of the test's own, its
recording, and Device, the sound device of a test (that server or SDL's disk driver).
To run a script by hand: `PYTHONPATH=tests python3 tests/keyboard/e2e_piano.py ...` from
the repository.
"""
