#pragma once
// tunelo-play's signals: every one whose default action ends the program (EndingSignals:
// SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, the real-time ones, …) stops the sound at once
// (the PC speaker silenced) and ends it with status 128 + n, leaving no temporary file
// behind; those that dump core (SIGQUIT, SIGTRAP, SIGSEGV, …) do so after the same. A
// file-size limit makes the write fail instead of ending the program.

namespace tunelo::app {

// Installs the handlers, leaving a signal ignored at start ignored. The handler removes the
// named temporaries still listed (RemoveTemporaryFiles) and ends the process at once: the
// sound server drops a stream whose client has gone, and an unnamed temporary vanishes with
// its descriptor.
void InstallPlaySignals();

}  // namespace tunelo::app
