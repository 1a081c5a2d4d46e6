"""The signals whose default action ends a process, found as the kernel acts rather than
from a list: each one raised in a child left at its default action."""

import os
import resource
import signal


def _ends_a_child(number):
    pid = os.fork()
    if pid == 0:
        try:
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            signal.signal(number, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {number})
            os.kill(os.getpid(), number)
        finally:
            os._exit(0)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return False
    return os.WIFSIGNALED(status) and os.WTERMSIG(status) == number


def ending_signals():
    """Every signal a program may catch whose default action ends the process, by number.
    SIGXFSZ is left out: both programs ignore it, so that a write past a file-size limit
    fails with an error instead of ending them."""
    return [n for n in sorted(signal.valid_signals())
            if n not in (signal.SIGKILL, signal.SIGXFSZ) and _ends_a_child(n)]


def name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"


def dumps_core(number):
    """Whether the default action of signal NUMBER dumps core (signal(7))."""
    return number in (signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT,
                      signal.SIGBUS, signal.SIGFPE, signal.SIGSEGV, signal.SIGXCPU,
                      signal.SIGXFSZ, signal.SIGSYS)
