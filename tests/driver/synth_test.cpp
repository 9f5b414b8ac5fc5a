#include "driver/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kavo::midi {
namespace {

// A file that says it is a soundfont and is not: FluidSynth looks into it and says why not.
std::string BrokenSoundfont() {
  const std::string path = testing::TempDir() + "/broken.sf2";
  std::ofstream out(path, std::ios::binary);
  const char header[] = {'R', 'I', 'F', 'F', 64, 0, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T'};
  out.write(header, sizeof header);
  return path;
}

TEST(SynthTest, FluidSynthsMessagesReachTheHandlerOnlyWhenThereIsOne) {
  const std::string path = BrokenSoundfont();
  std::vector<std::string> messages;
  SetSynthMessageHandler([&](std::string_view m) { messages.emplace_back(m); });
  {
    Synth synth(48000);
    EXPECT_FALSE(synth.LoadSoundfont(path));
    ASSERT_FALSE(messages.empty());
    // The reason the load failed is among them, as one line.
    EXPECT_NE(std::find(messages.begin(), messages.end(), synth.load_error()), messages.end());
    for (const std::string& m : messages) EXPECT_EQ(m.find('\n'), std::string::npos) << m;
  }
  SetSynthMessageHandler(nullptr);
  messages.clear();
  Synth synth(48000);
  EXPECT_FALSE(synth.LoadSoundfont(path));
  EXPECT_FALSE(synth.load_error().empty());  // still known to the driver
  EXPECT_TRUE(messages.empty());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kavo::midi
