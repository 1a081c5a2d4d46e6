// Playing the calls with sound: in real time through the sound device (the silent clock
// when there is none) or the PC speaker, or offline into a WAV file as fast as it renders; or into
// a MIDI file in virtual time.
#include "app/playback.h"

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "app/real_time_outputs.h"
#include "common/output_file.h"
#include "file_formats/midi_file.h"
#include "music/player.h"
#include "tone/tone_output.h"

namespace tunelo::app {

namespace {

int PlayRealTime(music::Player& player, const PlayOptions& options, MusicCalls& calls,
                 std::ostream& err) {
  std::string problem;
  const SoundOptions& sound = options.sound;
  // No JACK server for MIDI out: said at once, nothing played.
  std::string midi_problem;
  auto midi = OpenMidiClient("tunelo-play", sound, {}, false, &midi_problem);
  if (sound.midi && !midi) {
    err << "tunelo-play: MIDI: " << midi_problem << '\n';
    return kIoErrorStatus;
  }
  // SDL's log is dropped; without a device, one line says so and the calls keep their
  // timing on the silent clock.
  const auto output = OpenOutputs(player, sound, &problem, {}, devices::SoundUse::Playback, midi);
  if (!output) {
    err << "tunelo-play: the PC speaker cannot sound: " << problem << '\n';
    return kIoErrorStatus;
  }
  if (sound.pc_speaker && sound.sound && !problem.empty()) {
    err << "tunelo-play: " << problem << ", playing on the PC speaker alone\n";
  } else if (sound.midi && sound.sound && !problem.empty()) {
    err << "tunelo-play: " << problem << ", playing on MIDI alone\n";
  } else if (!output->Audible() && sound.sound) {
    err << "tunelo-play: no sound device (" << problem << "), playing silently\n";
  }
  music::ScopedToneOutput attached(player, *output);
  if (const std::optional<std::string> error = PlayCalls(player, calls)) {
    err << *error << '\n';
    return kMusicErrorStatus;
  }
  output->WaitUntilSilent();  // the last entry has sounded
  if (output->SoundLost()) {
    // The music kept its time in silence; a listener heard only part of it.
    const std::string why = output->Problem();
    err << "tunelo-play: sound: " << (why.empty() ? "the sound went away" : why)
        << " while playing; the rest played silently\n";
    return 1;
  }
  return 0;
}

// A file the user may not write is refused, as the shell's > refuses it.
constexpr OutputFileOptions kTargetOptions{.refuse_read_only = true};

int PlayOffline(music::Player& player, const PlayOptions& options, MusicCalls& calls,
                std::ostream& err) {
  file_formats::WavWriter file(options.file, options.rate, kTargetOptions);
  tone::OfflineRenderer renderer(player, options.rate, &file, options.sound.speaker);
  {
    music::ScopedToneOutput attached(player, renderer);
    if (const std::optional<std::string> error = PlayCalls(player, calls)) {
      err << *error << '\n';
      return kMusicErrorStatus;  // the file is not written
    }
    renderer.Finish();
  }
  file.Commit();
  return 0;
}

// The calls recorded in virtual time by RECORDER (into TRACK); the music error's status,
// or 0 with the file's bytes in FILE_BYTES.
template <typename Recorder, typename Track>
int RecordMidi(music::Player& player, MusicCalls& calls, std::ostream& err,
               std::vector<std::byte>& file_bytes) {
  Track track;
  {
    Recorder recorder(player, track);
    music::ScopedToneOutput attached(player, recorder);
    if (const std::optional<std::string> error = PlayCalls(player, calls)) {
      err << *error << '\n';
      return kMusicErrorStatus;  // the file is not written
    }
    recorder.Finish();
  }
  file_bytes = track.TakeFile();
  return 0;
}

int PlayMidi(music::Player& player, const PlayOptions& options, MusicCalls& calls,
             std::ostream& err) {
  // Opened first: a file that cannot be written stops early.
  OutputFile file(options.file, kTargetOptions);
  std::vector<std::byte> bytes;
  int status = 0;
  try {
    status = options.midi_time == PlayOptions::MidiTime::Score
                 ? RecordMidi<file_formats::ScoreRecorder, file_formats::ScoreTrack>(player, calls,
                                                                                     err, bytes)
                 : RecordMidi<file_formats::MidiRecorder, file_formats::MidiTrack>(player, calls,
                                                                                   err, bytes);
  } catch (const file_formats::MidiTooLong&) {
    throw FileAccessError(options.file, EFBIG);  // "File too large"
  }
  if (status != 0) return status;
  file.Write(bytes);
  file.Commit();
  return 0;
}

}  // namespace

int RunPlayback(music::Player& player, const PlayOptions& options, MusicCalls& calls,
                std::ostream& err) {
  switch (options.output) {
    case PlayOptions::Output::File:
      return PlayOffline(player, options, calls, err);
    case PlayOptions::Output::Midi:
      return PlayMidi(player, options, calls, err);
    case PlayOptions::Output::Device:
    case PlayOptions::Output::Events:
      break;
  }
  return PlayRealTime(player, options, calls, err);
}

}  // namespace tunelo::app
