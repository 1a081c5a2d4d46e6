#pragma once
// The sound options both programs take: which speaker the voice is heard through, and
// where the music goes in real time (the sound card, the machine's PC speaker, or both).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tone/speaker_model.h"

namespace tunelo::app {

struct SoundOptions {
  tone::Speaker speaker = tone::Speaker::Ideal;
  bool sound = true;                 // the sound card
  bool pc_speaker = false;           // the PC speaker
  bool midi = false;                 // port `out` of the program's JACK client
  std::vector<std::string> midi_to;  // the ports `out` is connected to
  std::string speaker_device;        // the PC speaker's device; empty: looked for
  bool speaker_given = false;        // --speaker was given
  bool outputs_given = false;        // --output was given
};

// What TakeSoundOption made of args[i].
enum class SoundOptionTaken { No, Yes, Wrong };

// Takes args[i] when it is --speaker NAME, --output LIST, --speaker-device PATH or
// --midi-to PORT (or the --option=VALUE form), moving i past its value. Wrong: *error says
// why.
SoundOptionTaken TakeSoundOption(std::span<const std::string_view> args, std::size_t& i,
                                 SoundOptions& options, std::string* error);

// What is wrong with the options together (empty: nothing): --midi-to without MIDI out.
std::string CheckMidiOptions(const SoundOptions& options);

// What the options make the music play through, in a few words for the keys window:
// "sound card, speaker model ideal (--output, --speaker)".
std::string SoundText(const SoundOptions& options);

// The lines that --help gives these options.
inline constexpr std::string_view kSoundOptionsHelp =
    "  --speaker ideal|cone|piezo\n"
    "                 what the voice sounds through: the square wave itself (ideal, the\n"
    "                 default), a small paper cone, or a piezo buzzer\n"
    "  --output speaker|sound|speaker,sound|midi|midi,sound\n"
    "                 play on the machine's PC speaker, the sound card (the default), or\n"
    "                 both in step; midi: through the JACK MIDI port out of a client named\n"
    "                 after the program (a JACK server must run: jackd, or PipeWire's JACK)\n"
    "  --midi-to PORT connect the MIDI port out to PORT (jack_lsp lists them); again for\n"
    "                 more ports\n"
    "  --speaker-device PATH\n"
    "                 the PC speaker's device: an input event device or a console\n";

}  // namespace tunelo::app
