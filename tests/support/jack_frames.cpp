// jack-frames NAME: a JACK client NAME with a MIDI port input; prints each event that comes
// in as "FRAME: STATUS NOTE VELOCITY" (hexadecimal bytes, as jack_midi_dump does), FRAME on
// the server's frame clock (its frame time at the period's start, and the event's offset).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Event {
  jack_nframes_t frame;
  unsigned char bytes[3];
};

jack_port_t* g_in = nullptr;
jack_client_t* g_client = nullptr;
std::mutex g_mutex;
std::vector<Event> g_events;

int Process(jack_nframes_t frames, void* /*arg*/) {
  void* buffer = jack_port_get_buffer(g_in, frames);
  const jack_nframes_t first = jack_last_frame_time(g_client);
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size != 3) continue;
    std::lock_guard lock(g_mutex);
    g_events.push_back({first + event.time, {event.buffer[0], event.buffer[1], event.buffer[2]}});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jack-frames NAME\n");
    return 2;
  }
  jack_status_t status{};
  g_client = jack_client_open(argv[1], JackNoStartServer, &status);
  if (!g_client) {
    std::fprintf(stderr, "jack-frames: no JACK server\n");
    return 1;
  }
  g_in = jack_port_register(g_client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(g_client, &Process, nullptr);
  jack_activate(g_client);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<Event> taken;
    {
      std::lock_guard lock(g_mutex);
      taken.swap(g_events);
    }
    for (const Event& e : taken) {
      std::printf("%u: %02x %02x %02x\n", e.frame, e.bytes[0], e.bytes[1], e.bytes[2]);
    }
    std::fflush(stdout);
  }
}
