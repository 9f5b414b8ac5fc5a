// The strength of a tone in rendered sound, for tests that listen for one channel's note.
#pragma once

#include "driver/backend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kavo::test {

// The strength of a tone in the sound, both sides mixed (Goertzel), relative to full scale: the
// strongest frequency within 3 % of hz.
inline double Strength(const std::vector<int16_t>& sound, double hz) {
  double best = 0;
  for (double f = hz * 0.97; f <= hz * 1.03; f += 0.5) {
    const double w = 2 * std::numbers::pi * f / Backend::kRateHz;
    double s1 = 0, s2 = 0;
    const size_t n = sound.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const double x = (sound[2 * i] + sound[2 * i + 1]) / 65536.0;
      const double s0 = x + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    best = std::max(best, std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / n);
  }
  return best;
}

// The frequency within 2 % of hz where the sound (both sides mixed) is strongest, in steps of
// 0.05 %: a pure tone's pitch to well within 0.5 %.
inline double PeakHz(const std::vector<int16_t>& sound, double hz) {
  double best = 0, best_hz = 0;
  for (double f = hz * 0.98; f <= hz * 1.02; f += hz * 0.0005) {
    const double w = 2 * std::numbers::pi * f / Backend::kRateHz;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < sound.size() / 2; ++i) {
      const double s0 = (sound[2 * i] + sound[2 * i + 1]) + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    if (const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2; power > best) {
      best = power;
      best_hz = f;
    }
  }
  return best_hz;
}

}  // namespace kavo::test
