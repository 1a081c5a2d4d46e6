#include "app/real_time_outputs.h"

#include <utility>

#include "tone/pc_speaker.h"

namespace tunelo::app {

std::unique_ptr<tone::RealTimeOutput> OpenOutputs(music::Player& player,
                                                  const SoundOptions& options, std::string* problem,
                                                  tone::SoundLog log, tone::SoundUse use) {
  if (options.pc_speaker) {
    return tone::OpenPcSpeaker(player, options.speaker_device, problem);
  }
  return tone::OpenRealTimeOutput(player, problem, std::move(log), use, options.speaker);
}

}  // namespace tunelo::app
