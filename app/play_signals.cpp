#include "app/play_signals.h"

#include <signal.h>
#include <unistd.h>

#include "common/ending_signals.h"
#include "common/output_file.h"
#include "devices/jack_midi.h"
#include "devices/pc_speaker.h"

namespace tunelo::app {

namespace {

extern "C" void EndOnSignal(int signal) {
  devices::SilencePcSpeakerFromSignal();
  devices::SilenceJackMidiFromSignal();
  RemoveTemporaryFiles();
  ::_exit(128 + signal);
}

extern "C" void DumpOnSignal(int signal) {
  devices::SilencePcSpeakerFromSignal();
  RemoveTemporaryFiles();
  // The action is the default again (SA_RESETHAND): a sent signal comes again at once, a
  // fault when the instruction runs again.
  ::raise(signal);
}

// Installs HANDLER for SIGNAL unless the signal was ignored when the program started.
void Catch(int signal, void (*handler)(int), int flags) {
  struct sigaction now {};
  if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallPlaySignals() {
  for (const int signal : EndingSignals()) {
    // Those that dump core still do, once the speaker is silent and the temporaries gone.
    if (DumpsCore(signal)) {
      Catch(signal, &DumpOnSignal, static_cast<int>(SA_RESETHAND));
    } else {
      Catch(signal, &EndOnSignal, 0);
    }
  }
  // A file-size limit is an error of the write ("File too large"), not the end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace tunelo::app
