#pragma once
// tunelo-play's signals: SIGINT, SIGTERM and SIGHUP stop the sound at once (the PC speaker
// silenced) and end the program with status 128 + n, leaving no temporary file behind.

namespace tunelo::app {

// Installs the handlers. The handler removes the named temporaries still listed
// (RemoveTemporaryFiles) and ends the process at once: the sound server drops a stream
// whose client has gone, and an unnamed temporary vanishes with its descriptor.
void InstallPlaySignals();

}  // namespace tunelo::app
