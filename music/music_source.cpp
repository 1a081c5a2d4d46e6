// Where the music of a string stands in it; see music_source.h.

#include "music/music_source.h"

#include <algorithm>

#include "music/player.h"

namespace tunelo::music {

namespace {

// Answers questions about a text by playing it on a throwaway Player and keeping what the run
// leaves: the commands a watcher collected, or the final settings. CommandStartAt() then searches
// such a list, which must be in text order.
class CommandList : public CommandWatcher {
 public:
  explicit CommandList(std::vector<Command>& commands) : commands_(commands) {}
  void Read(const Command& command) override { commands_.push_back(command); }

 private:
  std::vector<Command>& commands_;
};

}  // namespace

CommandsOfText CommandsOf(std::string_view text) {
  CommandsOfText found;
  CommandList list(found.commands);
  Player dry_run;
  std::size_t column = 0;
  try {
    PlayMusic(dry_run, text, column, &list);
  } catch (const RunTimeError&) {
    // Zero means the text is music, so an error is put at column 1 or later. The commands read
    // before it stay in the list.
    found.error_column = std::max<std::size_t>(column, 1);
  }
  return found;
}

std::optional<MusicSettings> SettingsBefore(std::string_view text, std::size_t position) {
  Player dry_run;
  try {
    PlayMusic(dry_run, text.substr(0, std::min(position, text.size())));
  } catch (const RunTimeError&) {
    return std::nullopt;
  }
  return dry_run.Settings();
}

std::size_t CommandStartAt(const std::vector<Command>& commands, std::size_t index,
                           std::size_t text_length) {
  // With spans [0,2) and [3,5), index 2 lies in the gap and gives 3, index 4 also gives 3, and
  // index 5 gives text_length.
  const auto after = std::find_if(commands.begin(), commands.end(),
                                  [index](const Command& c) { return c.span.end > index; });
  return after == commands.end() ? text_length : after->span.begin;
}

}  // namespace tunelo::music
