// midi-sender NAME [PEER]: a JACK client NAME with a port out (connected to PEER). Each line
// on standard input, "on N" or "off N", is written as that note at the start of the next
// period; the line printed back is the monotonic time (s) at which that period's callback
// ran, when the peer can first have read it.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

jack_port_t* g_out = nullptr;
std::atomic<int> g_pending{-1};  // status byte and note, or -1
std::atomic<double> g_sent_at{0};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int Process(jack_nframes_t frames, void* /*arg*/) {
  const double now = Now();
  void* buffer = jack_port_get_buffer(g_out, frames);
  jack_midi_clear_buffer(buffer);
  const int pending = g_pending.exchange(-1);
  if (pending >= 0) {
    const jack_midi_data_t data[3] = {static_cast<jack_midi_data_t>(pending >> 8),
                                      static_cast<jack_midi_data_t>(pending & 0x7F), 64};
    jack_midi_event_write(buffer, 0, data, 3);
    g_sent_at.store(now);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: midi-sender NAME [PEER]\n";
    return 2;
  }
  jack_status_t status{};
  jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, &status);
  if (!client) {
    std::cerr << "midi-sender: no JACK server\n";
    return 1;
  }
  g_out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client, &Process, nullptr);
  jack_activate(client);
  const std::string out = std::string(jack_get_client_name(client)) + ":out";
  if (argc == 3 && jack_connect(client, out.c_str(), argv[2]) != 0) {
    std::cerr << "midi-sender: cannot connect to " << argv[2] << '\n';
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string what;
    int note = 0;
    if (!(words >> what >> note)) continue;
    g_sent_at.store(0);
    g_pending.store(((what == "on" ? 0x90 : 0x80) << 8) | note);
    while (g_sent_at.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::printf("%.6f\n", g_sent_at.load());
    std::fflush(stdout);
  }
  jack_client_close(client);
  return 0;
}
