#pragma once
// A stream of our own on a PulseAudio server (PipeWire's PulseAudio server speaks the same
// protocol), used in place of the sound library's driver for it: the library's callback
// always fills the server's buffer, with silence when there is no music, and a note
// started from idle then waits behind that silence. This stream is given music only (a
// StreamFeed): once the music has run dry the stream runs dry as well, and the next note,
// written at once, ends the underrun, which the server plays from straight away. While
// music plays the stream holds a large buffer, so a busy machine does not make it drop out.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/real_time_output.h"

namespace tunelo::devices {

// How far the connection to the server came.
enum class PulseLink {
  Ready,     // connected, the stream is open (corked until the first note)
  NoServer,  // no server answered the connection: another driver may do
  NotHeard,  // a server is there but the connection or the stream failed or timed out
};

class PulseDevice : public RealTimeOutput {
 public:
  // Waits up to `timeout` for the connection and the stream; *problem says why on
  // failure. Once it has given anything but Ready, the music goes on the silent clock.
  virtual PulseLink AwaitLink(std::chrono::milliseconds timeout, std::string* problem) = 0;
  // Times the server ran out of samples in the middle of the music (the machine kept the
  // stream from being filled in time): each is a silence put into what was heard.
  virtual std::uint64_t Dropouts() const = 0;
};

// Starts loading the client library and connecting to the server (PULSE_SERVER or the
// user's default) on a thread of its own; nothing here waits for it. AwaitLink comes before
// any other use of the device.
std::unique_ptr<PulseDevice> StartPulseDevice(music::Player& player, SoundUse use,
                                              tone::Voice voice = {});

// The PulseAudio server is the one to use: SDL_AUDIODRIVER is unset or names it.
bool PulseWanted();

}  // namespace tunelo::devices
