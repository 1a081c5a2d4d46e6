#pragma once
// What the device tests on made-up times share: a record of every call made, in order,
// and a standby clock that only records what it is asked.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "devices/sound_device_core.h"

namespace tunelo::devices::test {

using Calls = std::vector<std::string>;

struct Recorder {
  Calls calls;
  Calls Take() { return std::exchange(calls, {}); }
};

class FakeStandby : public StandbyClock {
 public:
  explicit FakeStandby(Recorder& r) : r_(r) {}
  void Begin() override { r_.calls.push_back("standby begin"); }
  void BeginLate(std::chrono::nanoseconds missed) override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(missed).count();
    r_.calls.push_back("standby begin late " + std::to_string(ms) + " ms");
  }
  void Halt() override { r_.calls.push_back("standby halt"); }

 private:
  Recorder& r_;
};

// Made-up times: `ms` after a fixed start.
inline DeviceCore::Time At(int ms) {
  return DeviceCore::Time(std::chrono::milliseconds(1'000'000 + ms));
}

}  // namespace tunelo::devices::test
