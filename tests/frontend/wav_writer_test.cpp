#include "frontend/headless/wav_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <vector>

namespace kavo {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(WavWriterTest, HeaderAndSamplesOfAStereoFile) {
  const std::string path = ::testing::TempDir() + "wav_writer_test.wav";
  WavWriter wav;
  ASSERT_TRUE(wav.Open(path, 48000, 2));
  const int16_t first[] = {1, -1, 0x1234, -32768};
  const int16_t second[] = {32767, 0};
  wav.Write(first);
  wav.Write(second);
  EXPECT_EQ(wav.frames_written(), 3u);
  ASSERT_TRUE(wav.Close());

  const std::vector<uint8_t> b = ReadAll(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), 36u + 12u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);  // PCM
  EXPECT_EQ(Le16(b, 22), 2);
  EXPECT_EQ(Le32(b, 24), 48000u);
  EXPECT_EQ(Le32(b, 28), 48000u * 4);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le32(b, 40), 12u);
  EXPECT_EQ(Le16(b, 44), 1);
  EXPECT_EQ(Le16(b, 46), 0xFFFF);
  EXPECT_EQ(Le16(b, 48), 0x1234);
  EXPECT_EQ(Le16(b, 50), 0x8000);
  EXPECT_EQ(Le16(b, 52), 0x7FFF);
}

TEST(WavWriterTest, EmptyFileIsValidAndBadPathFails) {
  const std::string path = ::testing::TempDir() + "wav_writer_empty.wav";
  {
    WavWriter wav;
    ASSERT_TRUE(wav.Open(path, 48000, 2));
  }  // closed by the destructor
  const std::vector<uint8_t> b = ReadAll(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(Le32(b, 4), 36u);
  EXPECT_EQ(Le32(b, 40), 0u);

  WavWriter bad;
  EXPECT_FALSE(bad.Open(::testing::TempDir() + "no/such/dir/x.wav", 48000, 2));
}

// Writes under a file-size limit below the stream's buffer, so that the samples fail to reach
// the file only when Close flushes them, on every run; exits 3 when Close says so.
[[noreturn]] void WriteBeyondAFileSizeLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{100, 100};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  WavWriter wav;
  if (!wav.Open(path, 48000, 2)) std::_Exit(2);
  const std::vector<int16_t> samples(200, 1);
  wav.Write(samples);
  const bool closed = wav.Close();
  std::fprintf(stderr, "%s\n", wav.error().c_str());
  std::_Exit(closed ? 0 : 3);
}

TEST(WavWriterDeathTest, AWriteErrorFoundOnlyAtCloseIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ::testing::TempDir() + "wav_writer_limited.wav";
  EXPECT_EXIT(WriteBeyondAFileSizeLimit(path), ::testing::ExitedWithCode(3), "File too large");
}

TEST(WavWriterTest, OnlyARegularFileIsWritten) {
  WavWriter wav;
  EXPECT_FALSE(wav.Open("/dev/full", 48000, 2));
  EXPECT_EQ(wav.error(), "is a device");
}

}  // namespace
}  // namespace kavo
