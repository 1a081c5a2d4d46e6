// Which real-time output the programs get: the PulseAudio stream of our own where a server
// answers (and SDL_AUDIODRIVER does not name another driver), else SDL's device, else the
// silent clock.

#include "devices/real_time_output.h"

#include <utility>

#include "devices/pulse_device.h"
#include "devices/sdl_device.h"

namespace tunelo::devices {

namespace {

// A server that has not answered by then is taken for stalled: at the piano's first note
// (it began connecting once the screen was up), and when tunelo-play opens its device.
constexpr std::chrono::milliseconds kPulseAnswerAtFirstNote{500};
constexpr std::chrono::milliseconds kPulseAnswer{1500};

// The piano's output. Nothing of the sound library loads while the program starts: at
// Prepare (or else the first note) the PulseAudio connection begins in the background, or
// SDL's library loads where PulseAudio is not the one to use. The choice is made at the
// first note, by when the connection has long been made (or refused), so that neither
// the start-up nor the first note waits for sound.
class FirstNoteOutput : public RealTimeOutput {
 public:
  FirstNoteOutput(bool pulse_wanted, SoundLog log, music::Player& player, tone::Voice voice)
      : pulse_wanted_(pulse_wanted),
        log_(std::move(log)),
        player_(player),
        voice_(std::move(voice)) {}

  void Prepare() override {
    if (prepared_) return;
    prepared_ = true;
    if (pulse_wanted_) {
      pulse_ = StartPulseDevice(player_, SoundUse::Interactive, voice_);
    } else {
      chosen_ = OpenSdlDevice(player_, nullptr, std::move(log_), SoundUse::Interactive, voice_);
    }
  }
  void Begin() override { Chosen().Begin(); }
  void Wait() override { Chosen().Wait(); }
  void Stopped() override {
    if (chosen_) chosen_->Stopped();
  }
  void Cut() override {
    if (chosen_) chosen_->Cut();
  }
  bool Audible() const override { return !chosen_ || chosen_->Audible(); }
  bool SoundLost() const override { return chosen_ && chosen_->SoundLost(); }
  bool SoundLostNow() const override { return chosen_ && chosen_->SoundLostNow(); }
  unsigned Rate() const override { return chosen_ ? chosen_->Rate() : 0; }
  std::string Problem() const override { return chosen_ ? chosen_->Problem() : std::string(); }
  void WaitUntilSilent() override {
    if (chosen_) chosen_->WaitUntilSilent();
  }

 private:
  RealTimeOutput& Chosen() {
    Prepare();
    if (chosen_) return *chosen_;
    if (pulse_->AwaitLink(kPulseAnswerAtFirstNote, nullptr) == PulseLink::NoServer) {
      pulse_.reset();
      chosen_ = OpenSdlDevice(player_, nullptr, std::move(log_), SoundUse::Interactive, voice_);
    } else {
      chosen_ = std::move(pulse_);
    }
    return *chosen_;
  }

  const bool pulse_wanted_;
  SoundLog log_;
  music::Player& player_;
  tone::Voice voice_;
  bool prepared_ = false;
  std::unique_ptr<PulseDevice> pulse_;
  std::unique_ptr<RealTimeOutput> chosen_;
};

}  // namespace

std::unique_ptr<RealTimeOutput> OpenRealTimeOutput(music::Player& player, std::string* problem,
                                                   SoundLog log, SoundUse use, tone::Voice voice) {
  if (use == SoundUse::Interactive) {
    if (problem) problem->clear();
    return std::make_unique<FirstNoteOutput>(PulseWanted(), std::move(log), player,
                                             std::move(voice));
  }
  if (PulseWanted()) {
    auto pulse = StartPulseDevice(player, use, voice);
    std::string why;
    if (pulse->AwaitLink(kPulseAnswer, &why) != PulseLink::NoServer) {
      if (problem) *problem = why;
      return pulse;
    }
  }
  return OpenSdlDevice(player, problem, std::move(log), use, voice);
}

}  // namespace tunelo::devices
