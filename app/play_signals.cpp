#include "app/play_signals.h"

#include <signal.h>
#include <unistd.h>

#include "common/output_file.h"
#include "tone/pc_speaker.h"

namespace tunelo::app {

namespace {

extern "C" void EndOnSignal(int signal) {
  tone::SilencePcSpeakerFromSignal();
  RemoveTemporaryFiles();
  ::_exit(128 + signal);
}

}  // namespace

void InstallPlaySignals() {
  struct sigaction action {};
  action.sa_handler = &EndOnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace tunelo::app
