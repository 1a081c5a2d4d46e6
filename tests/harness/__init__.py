"""Code the Python test scripts share.

ctest puts tests/ on PYTHONPATH for every script test, so a script imports what it needs
as `from harness.tmux import Tmux` or `from harness.piano import click`. To run a script
by hand: `PYTHONPATH=tests python3 tests/keyboard/e2e_piano.py ...` from the repository.
"""
