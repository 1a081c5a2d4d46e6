// A MIDI file's melody as a music string; see midi_import.h.

#include "file_formats/midi_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "file_formats/midi_file.h"
#include "music/note_timing.h"

namespace tunelo::file_formats {

namespace {

using music::Articulation;

constexpr int kDrumChannel = 9;                    // channel 10
constexpr int kLowestKey = 36, kHighestKey = 119;  // N 1 and N 84
constexpr int kSlowest = 32, kFastest = 255;
constexpr std::uint32_t kDefaultQuarterUs = 500'000;  // a file without a tempo: 120 bpm
// µs to player ticks: a player tick is 102,400,000 / 59,659 µs.
constexpr double kPlayerTicksPerUs = 59'659.0 / 102'400'000.0;
constexpr double kExact = 1e-6;  // ticks: the same place
constexpr std::array<Articulation, 3> kArticulations = {Articulation::Normal, Articulation::Legato,
                                                        Articulation::Staccato};

enum class FileKind { PlayerTimed, OwnScore, Other };

struct Note {
  std::uint64_t on = 0, off = 0;
  int key = 0;
};

struct Tempo {
  std::uint64_t tick = 0;
  std::uint32_t quarter_us = kDefaultQuarterUs;
  double start_us = 0;  // µs from the start of the file to this tick
};

// One way to write a length, and how long it lasts in the model's time.
struct Spelled {
  int length = 4, dots = 0;
  double sounding = 0, full = 0;
};

// Every spelling at one tempo and articulation, and the rests, longest first.
struct Table {
  std::vector<Spelled> notes;
  std::vector<Spelled> rests;
};

// T and an articulation that the file's tempo may stand for.
struct Setting {
  int tempo = 120;
  Articulation articulation = Articulation::Normal;
};

// The quarter-note µs of every T and articulation as the player times it, and what they
// stand for, roundest tempo first (T120 before T119).
const std::map<std::uint32_t, std::vector<Setting>>& PlayerTempos() {
  static const auto tempos = [] {
    std::map<std::uint32_t, std::vector<Setting>> map;
    for (int t = kSlowest; t <= kFastest; ++t) {
      for (const Articulation a : kArticulations) map[QuarterMicroseconds(t, a)].push_back({t, a});
    }
    const auto roundness = [](int t) {
      return t % 25 == 0 ? 0 : t % 10 == 0 ? 1 : t % 5 == 0 ? 2 : 3;
    };
    for (auto& [us, settings] : map) {
      std::stable_sort(settings.begin(), settings.end(), [&](const Setting& a, const Setting& b) {
        return roundness(a.tempo) < roundness(b.tempo);
      });
    }
    return map;
  }();
  return tempos;
}

int Digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

bool PowerOfTwo(int n) {
  return (n & (n - 1)) == 0;
}

// The rests that fill REMAINING, longest first, within TOLERANCE: each with a count.
using Rests = std::vector<std::pair<Spelled, std::uint64_t>>;
double FillRests(std::span<const Spelled> rests, double remaining, double tolerance, Rests& out) {
  double filled = 0;
  auto from = rests.begin();
  while (true) {
    const double left = remaining - filled;
    from = std::lower_bound(from, rests.end(), left + tolerance,
                            [](const Spelled& r, double v) { return r.full > v; });
    if (from == rests.end()) break;
    // More rests than a melody holds are as good as any more.
    const auto count = static_cast<std::uint64_t>(
        std::min((left + tolerance) / from->full, static_cast<double>(kLongestMelody)));
    if (count == 0) break;
    out.emplace_back(*from, count);
    filled += static_cast<double>(count) * from->full;
    ++from;
  }
  return filled;
}

// Characters of rests, and a little for lengths that are less round.
double RestChars(const Rests& rests) {
  double chars = 0;
  for (const auto& [rest, count] : rests) {
    chars += static_cast<double>(count) *
             (1 + Digits(rest.length) + rest.dots * 1.001 + (PowerOfTwo(rest.length) ? 0 : 0.01));
  }
  return chars;
}

class Transcriber {
 public:
  Transcriber(const MidiFileContents& file, FileKind kind, MidiImport& out)
      : file_(file), kind_(kind), out_(out) {
    ReadTempos();
  }

  void Run(const std::vector<Note>& notes, std::uint64_t end);

 private:
  struct Position {
    std::uint64_t now = 0;  // the file's tick up to which the music is written
    std::size_t next = 0;   // the next note
  };
  Position Step(const std::vector<Note>& notes, Position p, std::uint64_t end);
  void ChooseTempo(const std::vector<Note>& notes, Position p, std::uint64_t until,
                   std::uint64_t end);
  // The file's next change of tempo after AFTER, or END.
  std::uint64_t NextChange(std::uint64_t after, std::uint64_t end) const;
  struct State {
    int tempo = 0;  // 0: none written yet
    std::optional<Articulation> articulation;
    int length = 0;
    int octave = -1;
  };
  struct Choice {
    Setting setting;
    Spelled note;
    Rests rests;
    double end = 0;
    double on_miss = 0, off_miss = 0, chars = 0;
  };

  void ReadTempos();
  const Tempo& TempoAt(std::uint64_t tick) const;
  double Time(std::uint64_t tick) const;  // the model's time of a file tick
  double Tolerance(std::uint64_t tick) const;
  std::vector<Setting> SettingsAt(std::uint64_t tick);
  const Table& TableOf(const Setting& setting);
  double Grid() const { return file_.division / 16.0; }  // a 1/64 note in ticks
  // Where TICK lies on the grid of 1/64 notes or of 1/48 (triplets), to half a tick.
  std::optional<double> OnGrid(std::uint64_t tick) const;

  Choice Best(const std::vector<Setting>& settings, double target, double off, double tolerance);
  void Consider(const Setting& setting, const Spelled& note, Rests rests, double target, double off,
                double tolerance, Choice& best, bool& have) const;
  double Chars(const Setting& setting, const Spelled& note, const Rests& rests) const;
  Rests RestsFor(const Table& table, double remaining, double tolerance);
  // How far NOTE's sound, begun here, ends from OFF beyond the tolerance. A score file of
  // this program rounds its note offs to whole ticks, as the music's would be.
  double OffMiss(const Spelled& note, double off, double tolerance) const {
    double end = at_ + note.sounding;
    if (kind_ == FileKind::OwnScore) end = std::round(end);
    return std::max(0.0, std::abs(end - off) - OffTolerance(tolerance, note));
  }
  // How near a note's end must come to the file's: other files' note offs are looser, a
  // 1/64 note or a sixteenth of the note.
  double OffTolerance(double tolerance, const Spelled& note) const {
    return kind_ == FileKind::Other ? std::max(tolerance, std::min(Grid(), note.full / 16))
                                    : tolerance;
  }
  // LAST: the melody's last note, whose time may run past the end of the file.
  void PlayNote(const Note& note, std::uint64_t stop, bool last);
  void Rest(std::uint64_t from, std::uint64_t stop);
  void WriteSetting(const Setting& setting, bool with_articulation);
  void WriteRests(const Rests& rests);
  bool Full() const { return out_.music.size() > kLongestMelody; }

  const MidiFileContents& file_;
  const FileKind kind_;
  MidiImport& out_;
  std::vector<Tempo> tempos_;
  std::map<std::pair<int, int>, Table> tables_;
  // RestsFor's answers, by table, what remains (1/1024 tick) and tolerance (1e-6 tick).
  using RestKey = std::tuple<const Table*, long long, long long>;
  std::map<RestKey, Rests> rest_plans_;
  State state_;
  double at_ = 0;         // the model's time where the music written so far ends
  int forced_tempo_ = 0;  // a player-timed file's T for the stretch, 0: any it allows
  double on_misses_ = 0, off_misses_ = 0;  // how far the notes so far missed the file's
  bool open_end_ = false;
};

void Transcriber::ReadTempos() {
  tempos_.push_back({0, kDefaultQuarterUs, 0});
  for (const MidiEvent& e : file_.events) {
    if (e.kind != MidiEvent::Kind::Tempo) continue;
    Tempo& last = tempos_.back();
    if (e.tick == last.tick) {
      last.quarter_us = e.tempo_us;
      continue;
    }
    const double us =
        last.start_us + static_cast<double>(e.tick - last.tick) * last.quarter_us / file_.division;
    tempos_.push_back({e.tick, e.tempo_us, us});
  }
  // A file of the player's own time holds only tempos of T (T32's is 31.07 beats a minute).
  if (kind_ == FileKind::PlayerTimed) return;
  for (const Tempo& t : tempos_) {
    const double bpm = 60e6 / t.quarter_us;
    if (bpm < kSlowest - 0.5) ++out_.slow_tempos;
    if (bpm >= kFastest + 0.5) ++out_.fast_tempos;
  }
}

const Tempo& Transcriber::TempoAt(std::uint64_t tick) const {
  const auto after = std::upper_bound(tempos_.begin(), tempos_.end(), tick,
                                      [](std::uint64_t t, const Tempo& e) { return t < e.tick; });
  return *(after - 1);
}

double Transcriber::Time(std::uint64_t tick) const {
  if (kind_ == FileKind::OwnScore) return static_cast<double>(tick);
  if (kind_ == FileKind::Other) {
    return OnGrid(tick).value_or(std::round(static_cast<double>(tick) / Grid()) * Grid());
  }
  const Tempo& t = TempoAt(tick);
  const double us = t.start_us + static_cast<double>(tick - t.tick) * t.quarter_us / file_.division;
  return us * kPlayerTicksPerUs;
}

std::optional<double> Transcriber::OnGrid(std::uint64_t tick) const {
  const auto t = static_cast<double>(tick);
  for (const double grid : {Grid(), file_.division / 12.0}) {
    const double on = std::round(t / grid) * grid;
    if (std::abs(on - t) <= 0.5 + 1e-9) return on;
  }
  return std::nullopt;
}

// How far the music may lie from a file's tick and still be on it: half a tick of the file.
// In the player's time, half a tick at the tempo there; where the tempo changes, the file
// places the change up to half a tick of the tempo before it off the player's time.
double Transcriber::Tolerance(std::uint64_t tick) const {
  if (kind_ != FileKind::PlayerTimed) return 0.5 + 1e-6;
  std::uint32_t us = TempoAt(tick).quarter_us;
  if (tick > 0) us = std::max(us, TempoAt(tick - 1).quarter_us);
  return us / (2.0 * file_.division) * kPlayerTicksPerUs + 1e-6;
}

std::vector<Setting> Transcriber::SettingsAt(std::uint64_t tick) {
  const std::uint32_t us = TempoAt(tick).quarter_us;
  if (kind_ == FileKind::PlayerTimed) {
    std::vector<Setting> settings = PlayerTempos().at(us);
    if (forced_tempo_ != 0) {
      std::erase_if(settings, [&](const Setting& s) { return s.tempo != forced_tempo_; });
    }
    return settings;
  }
  const int tempo = std::clamp(static_cast<int>(std::lround(60e6 / us)), kSlowest, kFastest);
  std::vector<Setting> settings;
  for (const Articulation a : kArticulations) settings.push_back({tempo, a});
  return settings;
}

const Table& Transcriber::TableOf(const Setting& setting) {
  const int tempo = kind_ == FileKind::PlayerTimed ? setting.tempo : 0;
  const auto key = std::make_pair(tempo, static_cast<int>(setting.articulation));
  if (const auto found = tables_.find(key); found != tables_.end()) return found->second;
  Table table;
  // Other files: the lengths of scores, powers of two and triplets; files of this program
  // every length.
  static constexpr std::array<int, 12> kUsual = {1, 2, 4, 8, 16, 32, 64, 3, 6, 12, 24, 48};
  std::vector<int> lengths;
  int most_dots = 3;
  if (kind_ == FileKind::Other) {
    lengths.assign(kUsual.begin(), kUsual.end());
    most_dots = 2;
  } else {
    for (int n = 1; n <= 64; ++n) lengths.push_back(n);
  }
  for (const int n : lengths) {
    for (int k = 0; k <= most_dots; ++k) {
      Spelled note{n, k, 0, 0}, rest{n, k, 0, 0};
      if (kind_ == FileKind::PlayerTimed) {
        const music::NoteEntries e =
            music::NoteEntriesOf(music::Pitch{0, 2}, n, k, setting.tempo, setting.articulation);
        note.sounding = e.sounding.ticks;
        note.full = note.sounding + (e.has_gap ? e.gap.ticks : 0);
        rest.full = music::NoteEntriesOf(std::nullopt, n, k, setting.tempo, setting.articulation)
                        .sounding.ticks;
      } else {
        note.full = rest.full = ScoreTicks(n, k, file_.division);
        note.sounding = note.full * SoundingShare(setting.articulation);
      }
      table.notes.push_back(note);
      if (k <= 2) table.rests.push_back(rest);
    }
  }
  std::stable_sort(table.rests.begin(), table.rests.end(),
                   [](const Spelled& a, const Spelled& b) { return a.full > b.full; });
  return tables_.emplace(key, std::move(table)).first->second;
}

// The rests that fill REMAINING best: the fewest that come nearest, longest first. Long
// silences take whole rests first; the rest is searched with each rest as the first.
Rests Transcriber::RestsFor(const Table& table, double remaining, double tolerance) {
  const RestKey key{&table, std::llround(remaining * 1024), std::llround(tolerance * 1e6)};
  if (const auto found = rest_plans_.find(key); found != rest_plans_.end()) return found->second;
  Rests best;
  if (!table.rests.empty() && remaining > -tolerance) {
    const Spelled& longest = table.rests.front();
    double filled = 0;
    const double wholes = std::floor(remaining / longest.full) - 1;
    if (wholes >= 1) {
      const auto count = static_cast<std::uint64_t>(std::min(wholes, double{kLongestMelody}));
      best.emplace_back(longest, count);
      filled = static_cast<double>(count) * longest.full;
    }
    const Rests head = best;
    double best_miss = std::max(0.0, std::abs(remaining - filled) - tolerance);
    double best_chars = RestChars(best);
    const std::span<const Spelled> all(table.rests);
    for (std::size_t first = 0; first < all.size(); ++first) {
      const Spelled& r = all[first];
      if (r.full > remaining - filled + tolerance) continue;
      Rests rests = head;
      rests.emplace_back(r, 1);
      const double more =
          FillRests(all.subspan(first), remaining - filled - r.full, tolerance, rests);
      const double miss = std::max(0.0, std::abs(remaining - filled - r.full - more) - tolerance);
      const double chars = RestChars(rests);
      if (miss < best_miss - 1e-9 || (miss <= best_miss + 1e-9 && chars < best_chars - 1e-9)) {
        best = std::move(rests);
        best_miss = miss;
        best_chars = chars;
      }
    }
  }
  return rest_plans_.emplace(key, best).first->second;
}

void Transcriber::Consider(const Setting& setting, const Spelled& note, Rests rests, double target,
                           double off, double tolerance, Choice& best, bool& have) const {
  Choice c;
  c.setting = setting;
  c.note = note;
  double filled = 0;
  for (const auto& [rest, count] : rests) filled += static_cast<double>(count) * rest.full;
  c.rests = std::move(rests);
  c.end = at_ + note.full + filled;
  const double miss = open_end_ ? std::max(0.0, target - c.end) : std::abs(c.end - target);
  c.on_miss = std::max(0.0, miss - tolerance);
  c.off_miss = OffMiss(note, off, tolerance);
  c.chars = Chars(setting, note, c.rests);
  constexpr double kSame = 1e-9;
  const bool better = !have || c.on_miss < best.on_miss - kSame ||
                      (c.on_miss <= best.on_miss + kSame &&
                       (c.off_miss < best.off_miss - kSame ||
                        (c.off_miss <= best.off_miss + kSame && c.chars < best.chars - kSame)));
  if (better) {
    best = std::move(c);
    have = true;
  }
}

// Characters written, and a little for lengths that are less round.
double Transcriber::Chars(const Setting& setting, const Spelled& note, const Rests& rests) const {
  double chars = 1 + note.dots * 1.001;
  if (setting.tempo != state_.tempo) chars += 1 + Digits(setting.tempo);
  if (setting.articulation != state_.articulation) chars += 2;
  if (note.length != state_.length) chars += 1 + Digits(note.length);
  if (!PowerOfTwo(note.length)) chars += 0.01;
  return chars + RestChars(rests);
}

// The best way to write a note from here to TARGET whose sound ends at OFF: notes that
// fill the time alone, and the few that end nearest OFF with rests after them.
Transcriber::Choice Transcriber::Best(const std::vector<Setting>& settings, double target,
                                      double off, double tolerance) {
  Choice best;
  bool have = false;
  const double remaining = target - at_;
  constexpr std::size_t kWithRests = 3;
  for (const Setting& setting : settings) {
    const Table& table = TableOf(setting);
    std::vector<std::pair<double, const Spelled*>> short_notes;
    for (const Spelled& note : table.notes) {
      if (note.full >= remaining - tolerance) {
        Consider(setting, note, {}, target, off, tolerance, best, have);
      } else {
        short_notes.emplace_back(OffMiss(note, off, tolerance) + Chars(setting, note, {}) * 1e-6,
                                 &note);
      }
    }
    const std::size_t kept = std::min(kWithRests, short_notes.size());
    std::partial_sort(short_notes.begin(), short_notes.begin() + static_cast<std::ptrdiff_t>(kept),
                      short_notes.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < kept; ++i) {
      const Spelled& note = *short_notes[i].second;
      Consider(setting, note, RestsFor(table, remaining - note.full, tolerance), target, off,
               tolerance, best, have);
    }
  }
  return best;
}

void Transcriber::WriteSetting(const Setting& setting, bool with_articulation) {
  std::string& m = out_.music;
  if (setting.tempo != state_.tempo) {
    m += 'T' + std::to_string(setting.tempo);
    state_.tempo = setting.tempo;
  }
  if (with_articulation && setting.articulation != state_.articulation) {
    m += setting.articulation == Articulation::Legato     ? "ML"
         : setting.articulation == Articulation::Staccato ? "MS"
                                                          : "MN";
    state_.articulation = setting.articulation;
  }
}

void Transcriber::WriteRests(const Rests& rests) {
  for (const auto& [rest, count] : rests) {
    const std::string text =
        'P' + std::to_string(rest.length) + std::string(static_cast<std::size_t>(rest.dots), '.');
    for (std::uint64_t i = 0; i < count && !Full(); ++i) out_.music += text;
  }
}

void Transcriber::PlayNote(const Note& note, std::uint64_t stop, bool last) {
  const double tolerance = Tolerance(stop);
  const double target = Time(stop);
  const double off = Time(note.off);
  // The last note of another file may end after the end: none follows it.
  open_end_ = last && kind_ == FileKind::Other;
  const std::vector<Setting> settings = SettingsAt(note.on);
  // A score file of this program has its lengths on whole ticks where its division allows:
  // the exact fit first (L64.. rather than L55., which rounds alike), then the rounded one.
  Choice best = Best(settings, target, off, kind_ == FileKind::OwnScore ? kExact : tolerance);
  if (kind_ == FileKind::OwnScore && best.on_miss > 0) {
    best = Best(settings, target, off, tolerance);
  }
  open_end_ = false;
  on_misses_ += best.on_miss;
  off_misses_ += best.off_miss;
  // Other files' notes that lie off the grid are set on it (Time). Ours fit but for lengths
  // the division could not hold (score time) or T could not tell apart (a tick at most).
  if (kind_ == FileKind::Other) {
    if (!OnGrid(stop)) ++out_.off_grid;
  } else if (best.on_miss > (kind_ == FileKind::PlayerTimed ? 0.5 : 0.0)) {
    ++out_.inexact;
  }
  WriteSetting(best.setting, true);
  std::string& m = out_.music;
  const int n = note.key - 35;  // N n
  const int octave = (n - 1) / 12;
  if (octave != state_.octave) {
    if (state_.octave >= 0 && octave == state_.octave + 1) {
      m += '>';
    } else if (state_.octave >= 0 && octave == state_.octave - 1) {
      m += '<';
    } else {
      m += 'O' + std::to_string(octave);
    }
    state_.octave = octave;
  }
  if (best.note.length != state_.length) {
    m += 'L' + std::to_string(best.note.length);
    state_.length = best.note.length;
  }
  static constexpr std::array<const char*, 12> kNames = {"c",  "c#", "d",  "d#", "e",  "f",
                                                         "f#", "g",  "g#", "a",  "a#", "b"};
  m += kNames[static_cast<std::size_t>((n - 1) % 12)];
  m.append(static_cast<std::size_t>(best.note.dots), '.');
  WriteRests(best.rests);
  at_ = best.end;
}

void Transcriber::Rest(std::uint64_t from, std::uint64_t stop) {
  std::vector<Setting> settings = SettingsAt(from);
  // Rests do not care for the articulation: the tempo in force if the file allows it.
  Setting setting = settings.front();
  for (const Setting& s : settings) {
    if (s.tempo == state_.tempo) setting = s;
  }
  const Table& table = TableOf(setting);
  const double remaining = Time(stop) - at_;
  Rests rests = RestsFor(table, remaining, kind_ == FileKind::OwnScore ? kExact : Tolerance(stop));
  double filled = 0;
  for (const auto& [rest, count] : rests) filled += static_cast<double>(count) * rest.full;
  if (kind_ == FileKind::OwnScore && std::abs(remaining - filled) > kExact) {
    rests = RestsFor(table, remaining, Tolerance(stop));
  }
  if (state_.tempo == 0 || !rests.empty()) WriteSetting(setting, false);
  WriteRests(rests);
  for (const auto& [rest, count] : rests) at_ += static_cast<double>(count) * rest.full;
}

Transcriber::Position Transcriber::Step(const std::vector<Note>& notes, Position p,
                                        std::uint64_t end) {
  if (p.next < notes.size() && notes[p.next].on == p.now) {
    const Note& note = notes[p.next++];
    // The note lasts to the next note, or to a change of tempo after it has sounded.
    std::uint64_t stop = p.next < notes.size() ? notes[p.next].on : end;
    stop = std::min(stop, NextChange(std::max(note.off, note.on + 1) - 1, end));
    PlayNote(note, stop, stop == end && p.next == notes.size());
    p.now = stop;
  } else {
    std::uint64_t stop = NextChange(p.now, end);
    if (p.next < notes.size()) stop = std::min(stop, notes[p.next].on);
    Rest(p.now, stop);
    p.now = stop;
  }
  return p;
}

std::uint64_t Transcriber::NextChange(std::uint64_t after, std::uint64_t end) const {
  const auto c = std::upper_bound(tempos_.begin(), tempos_.end(), after,
                                  [](std::uint64_t t, const Tempo& e) { return t < e.tick; });
  return c == tempos_.end() ? end : std::min(c->tick, end);
}

// A file of the player's own time may stand for more than one T (T119 and T120 time a
// quarter note alike): the one that times the whole stretch up to the next change best.
void Transcriber::ChooseTempo(const std::vector<Note>& notes, Position p, std::uint64_t until,
                              std::uint64_t end) {
  std::vector<int> tempos;
  for (const Setting& s : SettingsAt(p.now)) {
    if (std::find(tempos.begin(), tempos.end(), s.tempo) == tempos.end()) tempos.push_back(s.tempo);
  }
  if (tempos.size() < 2) return;
  const State state = state_;
  const double at = at_;
  const std::size_t size = out_.music.size(), off_grid = out_.off_grid, inexact = out_.inexact;
  struct Tried {
    double on, off;
    std::size_t chars;
  };
  std::optional<Tried> best;
  int best_tempo = tempos.front();
  for (const int tempo : tempos) {
    forced_tempo_ = tempo;
    on_misses_ = off_misses_ = 0;
    for (Position q = p; (q.next < notes.size() || q.now < end) && q.now < until && !Full();) {
      q = Step(notes, q, end);
    }
    const Tried tried{on_misses_, off_misses_, out_.music.size()};
    if (!best || tried.on < best->on - 1e-9 ||
        (tried.on <= best->on + 1e-9 &&
         (tried.off < best->off - 1e-9 ||
          (tried.off <= best->off + 1e-9 && tried.chars < best->chars)))) {
      best = tried;
      best_tempo = tempo;
    }
    state_ = state;
    at_ = at;
    out_.music.resize(size);
    out_.off_grid = off_grid;
    out_.inexact = inexact;
  }
  forced_tempo_ = best_tempo;
}

void Transcriber::Run(const std::vector<Note>& notes, std::uint64_t end) {
  Position p;
  while ((p.next < notes.size() || p.now < end) && !Full()) {
    const std::uint64_t until = NextChange(p.now, end);
    if (kind_ == FileKind::PlayerTimed) ChooseTempo(notes, p, until, end);
    while ((p.next < notes.size() || p.now < end) && p.now < until && !Full()) {
      p = Step(notes, p, end);
    }
    forced_tempo_ = 0;
  }
  if (state_.tempo == 0) WriteSetting(SettingsAt(0).front(), false);
  out_.too_long = Full();
}

// Ticks of SMPTE time at 960 a quarter note, 500,000 µs a quarter: SMPTE files keep no beat.
MidiFileContents BeatTime(const MidiFileContents& file) {
  MidiFileContents beats = file;
  if (file.division != 0) return beats;
  // A tick is 1 / (fps × ticks a frame) s; 29 frames stand for 29.97.
  const double ticks_a_second =
      (file.frames_per_second == 29 ? 29.97 : file.frames_per_second) * file.ticks_per_frame;
  const double scale = kMidiDivision * 2.0 / ticks_a_second;
  const auto scaled = [&](std::uint64_t tick) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(tick) * scale));
  };
  beats.division = kMidiDivision;
  beats.events.clear();
  for (const MidiEvent& e : file.events) {
    if (e.kind == MidiEvent::Kind::Tempo) continue;
    beats.events.push_back(e);
    beats.events.back().tick = scaled(e.tick);
  }
  beats.end_tick = scaled(file.end_tick);
  return beats;
}

FileKind KindOf(const MidiFileContents& file) {
  bool tempo = false, player_tempos = true;
  for (const MidiEvent& e : file.events) {
    if (e.kind == MidiEvent::Kind::Text && e.tick == 0 && e.text == kScoreTimeText) {
      return FileKind::OwnScore;
    }
    if (e.kind == MidiEvent::Kind::Tempo) {
      tempo = true;
      player_tempos = player_tempos && PlayerTempos().contains(e.tempo_us);
    }
  }
  return file.division == kMidiDivision && tempo && player_tempos ? FileKind::PlayerTimed
                                                                  : FileKind::Other;
}

// The notes of the file, paired on and off, one voice: where notes overlap, the highest
// sounding note wins; a note cut short by a higher one ends where that one begins.
std::vector<Note> Melody(const MidiFileContents& file, const MidiImportOptions& options,
                         MidiImport& out) {
  std::vector<Note> notes;
  std::array<std::array<std::optional<std::uint64_t>, 128>, 16> sounding{};
  const auto close = [&](int channel, int key, std::uint64_t tick) {
    auto& on = sounding[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
    if (on && tick > *on) notes.push_back({*on, tick, key});
    on.reset();
  };
  for (const MidiEvent& e : file.events) {
    if (e.kind != MidiEvent::Kind::NoteOn && e.kind != MidiEvent::Kind::NoteOff) continue;
    if (e.channel == kDrumChannel && !options.drums) {
      if (e.kind == MidiEvent::Kind::NoteOn) ++out.drums;
      continue;
    }
    close(e.channel, e.key, e.tick);
    if (e.kind == MidiEvent::Kind::NoteOn) sounding[e.channel][e.key] = e.tick;
  }
  for (int c = 0; c < 16; ++c) {
    for (int k = 0; k < 128; ++k)
      close(c, k, std::max(file.end_tick, file.events.empty() ? 0 : file.events.back().tick));
  }
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return a.on != b.on ? a.on < b.on : a.key > b.key;
  });
  std::vector<Note> melody;
  for (const Note& n : notes) {
    if (!melody.empty()) {
      Note& last = melody.back();
      // At one tick the highest comes first.
      if (last.off > n.on && last.key >= n.key) {
        ++out.overlapped;
        continue;
      }
      last.off = std::min(last.off, n.on);
    }
    melody.push_back(n);
  }
  for (Note& n : melody) {
    const int key = n.key;
    while (n.key < kLowestKey) n.key += 12;
    while (n.key > kHighestKey) n.key -= 12;
    if (n.key != key) ++out.folded;
  }
  out.notes = melody.size();
  return melody;
}

}  // namespace

MidiImport ImportMelody(const MidiFileContents& contents, const MidiImportOptions& options) {
  MidiImport out;
  const MidiFileContents file = BeatTime(contents);
  const std::vector<Note> melody = Melody(file, options, out);
  const FileKind kind = KindOf(file);
  // This program's files end where the music does, trailing rests too; in others the end
  // of a track (a tempo track's, often) says little: the melody ends with its last note.
  std::uint64_t end = kind == FileKind::Other ? 0 : file.end_tick;
  if (!melody.empty()) end = std::max(end, melody.back().off);
  Transcriber transcriber(file, kind, out);
  transcriber.Run(melody, end);
  return out;
}

}  // namespace tunelo::file_formats
