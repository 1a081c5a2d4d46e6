// Which real-time output the programs get: the PulseAudio stream of our own where a server
// answers (and SDL_AUDIODRIVER does not name another driver), else SDL's device, else the
// silent clock.

#include <utility>

#include "tone/pulse_device.h"
#include "tone/sdl_device.h"
#include "tone/tone_output.h"

namespace tunelo::tone {

namespace {

// A server that has not answered by then is taken for stalled: at the piano's first note
// (it began connecting at start-up), and when tunelo-play opens its device.
constexpr std::chrono::milliseconds kPulseAnswerAtFirstNote{500};
constexpr std::chrono::milliseconds kPulseAnswer{1500};

// The piano's output: the choice is made at the first note, by when the connection begun
// at start-up has long been made (or refused), so that start-up never waits for sound.
class FirstNoteOutput : public RealTimeOutput {
 public:
  FirstNoteOutput(std::unique_ptr<PulseDevice> pulse, SoundLog log, music::Player& player,
                  Voice voice)
      : pulse_(std::move(pulse)), log_(std::move(log)), player_(player), voice_(std::move(voice)) {}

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
  unsigned Rate() const override { return chosen_ ? chosen_->Rate() : 0; }
  std::string Problem() const override { return chosen_ ? chosen_->Problem() : std::string(); }
  void WaitUntilSilent() override {
    if (chosen_) chosen_->WaitUntilSilent();
  }

 private:
  RealTimeOutput& Chosen() {
    if (chosen_) return *chosen_;
    if (pulse_->AwaitLink(kPulseAnswerAtFirstNote, nullptr) == PulseLink::NoServer) {
      pulse_.reset();
      chosen_ = OpenSdlDevice(player_, nullptr, std::move(log_), SoundUse::Interactive, voice_);
    } else {
      chosen_ = std::move(pulse_);
    }
    return *chosen_;
  }

  std::unique_ptr<PulseDevice> pulse_;
  SoundLog log_;
  music::Player& player_;
  Voice voice_;
  std::unique_ptr<RealTimeOutput> chosen_;
};

}  // namespace

std::unique_ptr<RealTimeOutput> OpenRealTimeOutput(music::Player& player, std::string* problem,
                                                   SoundLog log, SoundUse use, Voice voice) {
  if (PulseWanted()) {
    auto pulse = StartPulseDevice(player, use, voice);
    if (use == SoundUse::Interactive) {
      if (problem) problem->clear();
      return std::make_unique<FirstNoteOutput>(std::move(pulse), std::move(log), player, voice);
    }
    std::string why;
    if (pulse->AwaitLink(kPulseAnswer, &why) != PulseLink::NoServer) {
      if (problem) *problem = why;
      return pulse;
    }
  }
  return OpenSdlDevice(player, problem, std::move(log), use, voice);
}

}  // namespace tunelo::tone
