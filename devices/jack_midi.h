#pragma once
// Live MIDI through a JACK server (jackd, or PipeWire's JACK layer): the program's own
// client, named after it, with a port `out` the music plays through and, for the piano, a
// port `in` whose notes it plays. libjack is loaded when MIDI is asked for, so that the
// programs start where it is missing. A server is never started: without one the client
// says so, naming a way to start one.
//
// Port `out`: each note-on and note-off is written on the frame of its player tick within
// the JACK period, note numbers as the MIDI file gives them (file_formats/midi_file.h). A
// playback that stops, the output's end and every way out (the programs' signal handlers
// call SilenceJackMidiFromSignal) send note-off for the note that sounds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/pc_speaker.h"
#include "devices/real_time_output.h"

namespace tunelo::devices {

struct MidiPorts {
  std::string client;                // the client's name: the program's
  bool out = false;                  // a port `out` the music plays through
  std::vector<std::string> out_to;   // ports `out` is connected to as it opens
  std::vector<std::string> in_from;  // ports connected to a port `in` (none: no `in`)
};

// The line that says no server answers, with a way to start one.
std::string NoJackServerProblem();

// A note that came in through port `in`: its MIDI number, pressed or let go.
struct MidiNoteIn {
  std::uint8_t note = 0;
  bool on = false;
};

// The program's JACK client. Opened at once; while it lives, a server that goes away is
// looked for again every second (with keep_connecting), and the client comes back with
// its ports and connections when the server does.
class JackMidiClient {
 public:
  // nullptr, with *problem saying why (no server, a port that is not there).
  static std::shared_ptr<JackMidiClient> Open(const MidiPorts& ports, bool keep_connecting,
                                              std::string* problem);
  virtual ~JackMidiClient() = default;

  // The client has a server (false from the loss of one until it is back).
  virtual bool Connected() const = 0;
  // What the status line says of the connection: "MIDI: tunelo:in from seq:out", or the
  // loss of the server.
  virtual std::string Status() const = 0;

  // Port `in`: readable when notes have come (the piano's loop wakes on it); Take empties
  // it and gives the notes in order of arrival.
  virtual int NotesReadyFd() const = 0;
  virtual std::vector<MidiNoteIn> TakeNotes() = 0;
  // When the last note that Take gave came in, on the steady clock (for the benchmark).
  virtual std::int64_t LastNoteArrivalNs() const = 0;
};

// The music through port `out` of `client`, the player's tick in JACK's process callback.
// While the server is gone the music keeps its time on the silent clock.
std::unique_ptr<RealTimeOutput> OpenJackMidiOut(music::Player& player,
                                                std::shared_ptr<JackMidiClient> client);

// Port `out` beside the sound card: the card has the clock and its voice tells of each
// tone; the note goes out on the JACK frame of the sample it is heard from, counted from
// the first tone of each run.
std::unique_ptr<RealTimeOutput> OpenJackMidiBeside(music::Player& player,
                                                   std::shared_ptr<JackMidiClient> client,
                                                   const SoundOpener& open_sound);

// Sends note-off for what sounds, before a signal ends the program; async-signal-safe.
void SilenceJackMidiFromSignal() noexcept;

}  // namespace tunelo::devices
