#include "app/play_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include "common/output_file.h"
#include "devices/jack_midi.h"
#include "devices/pc_speaker.h"

namespace tunelo::app {

namespace {

// The signals whose default action ends the process (the real-time ones besides).
constexpr std::array<int, 12> kEnding = {SIGINT,  SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2,   SIGALRM,
                                         SIGPIPE, SIGVTALRM, SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR};
// Those whose default action also dumps core: it still comes, once the temporaries are gone.
constexpr std::array<int, 9> kDumping = {SIGQUIT, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS,
                                         SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP};

extern "C" void EndOnSignal(int signal) {
  devices::SilencePcSpeakerFromSignal();
  devices::SilenceJackMidiFromSignal();
  RemoveTemporaryFiles();
  ::_exit(128 + signal);
}

extern "C" void DumpOnSignal(int signal) {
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
  for (const int signal : kEnding) Catch(signal, &EndOnSignal, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, &EndOnSignal, 0);
  for (const int signal : kDumping) Catch(signal, &DumpOnSignal, static_cast<int>(SA_RESETHAND));
  // A file-size limit is an error of the write ("File too large"), not the end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace tunelo::app
