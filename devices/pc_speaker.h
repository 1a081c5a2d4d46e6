#pragma once
// The machine's own PC speaker as a tone output. The player's tick runs in real time, as
// on the silent clock, and each entry's tone is written at the tick it starts: a note's
// frequency, silence for rests and gaps, and silence when the player stops, when the
// output goes and on every way out (the programs' signal handlers call
// SilencePcSpeakerFromSignal), so the speaker is never left sounding.
//
// The speaker is reached through the Linux input device of the PC speaker (EV_SND /
// SND_TONE events; /dev/input/by-path/*-event-spkr, or the event device whose
// capabilities name a tone), or, where there is none, through the virtual console the
// program runs on (KIOCSOUND, which takes the divisor itself). A named device may also be
// a regular file or a FIFO: a stand-in that receives the input events as records
// (struct input_event, their time on the monotonic clock).

#include <functional>
#include <memory>
#include <string>

#include "devices/real_time_output.h"

namespace tunelo::devices {

// Whether the speaker can sound: `where` names the device it would use, or `problem`
// says why not in a line a user can act on.
struct PcSpeakerCheck {
  bool can_sound = false;
  std::string where;
  std::string problem;
};

// device: the device to use; empty: looked for (see above).
PcSpeakerCheck CheckPcSpeaker(const std::string& device);

// The speaker as a real-time output, or nullptr with *problem saying why.
std::unique_ptr<RealTimeOutput> OpenPcSpeaker(music::Player& player, const std::string& device,
                                              std::string* problem);

// Opens the sound card's output with a tap on its voice (see ToneTap).
using SoundOpener = std::function<std::unique_ptr<RealTimeOutput>(tone::ToneTap tap)>;

// The speaker beside the sound card: the card's output (from open_sound) has the clock,
// and the speaker sets each tone as the card plays the sample it starts on, counted from
// the first tone of each run at the card's rate (what a sound server holds in its buffer
// before the first sample is not counted). While the card is silent (no device: the music
// on the silent clock) the speaker follows the player's sounding tone instead. nullptr,
// with *problem saying why, when the speaker cannot sound.
std::unique_ptr<RealTimeOutput> OpenPcSpeakerBeside(music::Player& player,
                                                    const std::string& device,
                                                    const SoundOpener& open_sound,
                                                    std::string* problem);

// Silences the open speaker, if any; async-signal-safe.
void SilencePcSpeakerFromSignal() noexcept;

}  // namespace tunelo::devices
