// The speaker models as the renderer plays them: their response measured from the notes of
// the language against the design, no clipping anywhere, and the ideal speaker byte for
// byte the voice it always was.

#include "tone/speaker_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "devices/stream_feed.h"
#include "music/music.h"
#include "music/player.h"
#include "tone/tone_output.h"

namespace tunelo::tone {
namespace {

using music::Pitch;

std::vector<std::int16_t> Render(std::string_view music, Speaker speaker, unsigned rate) {
  music::Player player;
  OfflineRenderer renderer(player, rate, nullptr, speaker);
  music::ScopedToneOutput attached(player, renderer);
  music::PlayMusic(player, music);
  renderer.Finish();
  return renderer.Samples();
}

// A held note: a whole note at tempo 120 is 300 ticks, about half a second.
std::vector<std::int16_t> RenderNote(Pitch pitch, Speaker speaker, unsigned rate) {
  music::Player player;
  OfflineRenderer renderer(player, rate, nullptr, speaker);
  music::ScopedToneOutput attached(player, renderer);
  EXPECT_TRUE(player.SoundNote(pitch, 4, 0, 120, music::Articulation::Legato));
  player.StartPlayer();
  renderer.Finish();
  return renderer.Samples();
}

// The level at frequency f over the steady part of a note (from 0.1 s to 0.45 s, Hann
// window), up to a factor that is the same for every render of that note.
double LevelAt(const std::vector<std::int16_t>& x, double f, unsigned rate) {
  const std::size_t begin = rate / 10, n = rate * 35 / 100;
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
    const double phase = -2 * std::numbers::pi * f * double(begin + i) / rate;
    sum += w * x.at(begin + i) * std::polar(1.0, phase);
  }
  return std::abs(sum);
}

struct Point {
  double hz;
  double db;
};

// The model's gain at the fundamental of each note of the language, C of octave 0 to B of
// octave 6.
std::vector<Point> MeasureResponse(Speaker speaker, unsigned rate) {
  std::vector<Point> response;
  for (int octave = 0; octave <= 6; ++octave) {
    for (int semitone = 0; semitone < 12; ++semitone) {
      const Pitch pitch{semitone, octave};
      const double hz =
          double(music::kTimerClockHz) / music::DivisorOf(music::NoteFrequency(pitch));
      const double ideal = LevelAt(RenderNote(pitch, Speaker::Ideal, rate), hz, rate);
      const double heard = LevelAt(RenderNote(pitch, speaker, rate), hz, rate);
      response.push_back({hz, 20 * std::log10(heard / ideal)});
    }
  }
  return response;
}

// Where the response crosses -3 dB between two notes, on a logarithmic frequency scale.
double CrossingHz(const Point& a, const Point& b) {
  const double t = (-3 - a.db) / (b.db - a.db);
  return std::exp(std::log(a.hz) + t * (std::log(b.hz) - std::log(a.hz)));
}

struct Measured {
  double low_3db_hz = 0;
  double high_3db_hz = 0;
  double peak_hz = 0;
  double peak_db = 0;
};

Measured Figures(const std::vector<Point>& r) {
  Measured m;
  std::size_t top = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i].db > r[top].db) top = i;
  }
  for (std::size_t i = top; i > 0 && m.low_3db_hz == 0; --i) {
    if (r[i - 1].db < -3) m.low_3db_hz = CrossingHz(r[i - 1], r[i]);
  }
  for (std::size_t i = top; i + 1 < r.size() && m.high_3db_hz == 0; ++i) {
    if (r[i + 1].db < -3) m.high_3db_hz = CrossingHz(r[i], r[i + 1]);
  }
  // A parabola through the highest note and its neighbours, on a logarithmic scale.
  if (top > 0 && top + 1 < r.size()) {
    const double x0 = std::log(r[top - 1].hz), x1 = std::log(r[top].hz),
                 x2 = std::log(r[top + 1].hz);
    const double y0 = r[top - 1].db, y1 = r[top].db, y2 = r[top + 1].db;
    const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
    const double curve = (d12 - d01) / (x2 - x0);
    const double x = (x0 + x1) / 2 - d01 / (2 * curve);
    m.peak_hz = std::exp(x);
    m.peak_db = y0 + d01 * (x - x0) + curve * (x - x0) * (x - x1);
  }
  return m;
}

void ExpectWithinTenPercent(double measured, double design, const char* what) {
  EXPECT_NEAR(measured, design, 0.1 * design) << what;
}

TEST(SpeakerModel, ResponseMeasuredFromTheNotesIsTheDesign) {
  for (const Speaker speaker : {Speaker::Cone, Speaker::Piezo}) {
    for (const unsigned rate : {48000u, 22050u}) {
      SCOPED_TRACE(testing::Message() << NameOf(speaker) << " at " << rate << " Hz");
      const SpeakerDesign design = DesignOf(speaker);
      const Measured m = Figures(MeasureResponse(speaker, rate));
      std::cout << NameOf(speaker) << " at " << rate << " Hz: -3 dB at " << m.low_3db_hz << " and "
                << m.high_3db_hz << " Hz (design " << design.low_3db_hz << ", "
                << design.high_3db_hz << "), peak " << m.peak_db << " dB at " << m.peak_hz
                << " Hz (design " << design.peak_hz << ")\n";
      ExpectWithinTenPercent(m.low_3db_hz, design.low_3db_hz, "low -3 dB point");
      ExpectWithinTenPercent(m.high_3db_hz, design.high_3db_hz, "high -3 dB point");
      ExpectWithinTenPercent(m.peak_hz, design.peak_hz, "peak");
    }
  }
}

// Piezo: little below 500 Hz.
TEST(SpeakerModel, PiezoPassesLittleBelowFiveHundredHertz) {
  for (const Point& p : MeasureResponse(Speaker::Piezo, 48000)) {
    if (p.hz <= 500) {
      EXPECT_LT(p.db, -24) << p.hz << " Hz";
    }
  }
}

// The worst case of every model: each note of the language held, the fastest runs across
// the whole range, at the rates the programs meet, and the tunes; nothing may reach full
// scale (where it would be clipped).
TEST(SpeakerModel, NoNoteReachesFullScale) {
  std::string every_note = "T255 ML L64";
  for (int n = 1; n <= 84; ++n) every_note += " N" + std::to_string(n);
  std::vector<std::string> music{every_note, "T255 MN L64 O0 CGO6BO0CO6BO0C#O6A#O0DO6A O3CO0CO6C",
                                 "ML L2 O0 C O1 C O2 C O3 C O4 C O5 C O6 C O6 B"};
  std::vector<std::string> tunes;
  std::ifstream in(TUNELO_TEST_DATA "/real-tunes.txt");
  for (std::string line; std::getline(in, line);) tunes.push_back(line);
  for (const Speaker speaker : {Speaker::Ideal, Speaker::Cone, Speaker::Piezo}) {
    for (const unsigned rate : {8000u, 22050u, 48000u, 96000u}) {
      int peak = 0;
      for (const std::string& m : music) {
        for (const std::int16_t v : Render(m, speaker, rate)) peak = std::max(peak, std::abs(v));
      }
      for (const std::string& m : rate == 48000 ? tunes : std::vector<std::string>{}) {
        for (const std::int16_t v : Render(m, speaker, rate)) peak = std::max(peak, std::abs(v));
      }
      for (int octave = 0; octave <= 6; ++octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
          for (const std::int16_t v : RenderNote({semitone, octave}, speaker, rate)) {
            peak = std::max(peak, std::abs(v));
          }
        }
      }
      std::cout << NameOf(speaker) << " at " << rate << " Hz: peak " << peak << '\n';
      EXPECT_LT(peak, 32767) << NameOf(speaker) << " at " << rate << " Hz";
    }
  }
}

// The bytes of a render, as a 64-bit FNV-1a hash of its samples (little-endian).
std::uint64_t HashOf(const std::vector<std::int16_t>& samples) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const std::int16_t s : samples) {
    for (const unsigned byte :
         {unsigned(std::uint16_t(s) & 0xff), unsigned(std::uint16_t(s) >> 8)}) {
      h = (h ^ byte) * 0x100000001b3u;
    }
  }
  return h;
}

// Renders of the real tunes made before there were speaker models, each with a fresh
// player: the ideal speaker keeps them exactly.
TEST(SpeakerModel, IdealIsTheVoiceByteForByte) {
  const std::uint64_t at_48000[] = {
      0xd5a62e137c1e931du, 0x078e009e4c30f6dcu, 0x616d6b6eaee6d101u, 0x6117a4dc061a45c3u,
      0xd4e2390f9f76a591u, 0x1a210a904d6db159u, 0x294a1f819fba44a8u, 0x1622a625d81af2dbu,
      0x13dc791e37ae519bu, 0xb4e78c8a678a9f96u, 0x71c3039a0e442c4eu, 0x2625d92fd19c3296u,
      0x286c08559116092eu, 0x63e7e641a84c21d3u, 0xd275e9c6eca0e6a3u, 0x1afa7cabef0d6775u,
      0xe1c8f2bd465d3ea6u, 0x34645627322422fau, 0x83f9984c14526138u, 0xf9c43abeb823a2c9u,
  };
  std::ifstream in(TUNELO_TEST_DATA "/real-tunes.txt");
  std::vector<std::string> tunes;
  for (std::string line; std::getline(in, line);) tunes.push_back(line);
  ASSERT_EQ(tunes.size(), std::size(at_48000));
  for (std::size_t i = 0; i < tunes.size(); ++i) {
    EXPECT_EQ(HashOf(Render(tunes[i], Speaker::Ideal, 48000)), at_48000[i]) << "tune " << i + 1;
  }
  EXPECT_EQ(HashOf(Render(tunes[3], Speaker::Ideal, 8000)), 0x1a9af17829c848c0u);
  EXPECT_EQ(HashOf(Render(tunes[4], Speaker::Ideal, 44100)), 0x99c0db97457bfa16u);
}

// The stream a sound server is given sounds through the model as the file does, sample
// for sample, and runs dry only once the model has rung out.
TEST(SpeakerModel, TheStreamFeedSoundsAsTheRender) {
  for (const Speaker speaker : {Speaker::Ideal, Speaker::Cone, Speaker::Piezo}) {
    SCOPED_TRACE(NameOf(speaker));
    const std::vector<std::int16_t> file = RenderNote({0, 0}, speaker, 48000);
    music::Player player;
    devices::StreamFeed feed(player, 48000, speaker);
    ASSERT_TRUE(player.SoundNote(Pitch{0, 0}, 4, 0, 120, music::Articulation::Legato));
    player.StartPlayer();
    std::vector<std::int16_t> stream;
    std::vector<std::int16_t> block(480);
    while (stream.size() < 10 * 48000u) {
      const std::size_t made = feed.Fill(block.data(), block.size());
      stream.insert(stream.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(made));
      if (feed.Dry()) break;
    }
    // Both end in silence once the model has rung out, each at its own step.
    std::size_t sounding = file.size();
    while (sounding > 0 && file[sounding - 1] == 0) --sounding;
    ASSERT_GE(stream.size(), sounding);
    const std::size_t common = std::min(stream.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(common),
                           stream.begin()));
    EXPECT_TRUE(std::all_of(stream.begin() + static_cast<std::ptrdiff_t>(common), stream.end(),
                            [](std::int16_t v) { return v == 0; }));
  }
}

TEST(SpeakerModel, Names) {
  for (const Speaker s : {Speaker::Ideal, Speaker::Cone, Speaker::Piezo}) {
    EXPECT_EQ(SpeakerNamed(NameOf(s)), s);
  }
  EXPECT_EQ(SpeakerNamed("paper"), std::nullopt);
  EXPECT_EQ(SpeakerNamed(""), std::nullopt);
}

}  // namespace
}  // namespace tunelo::tone
