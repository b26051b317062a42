/*
 * Pins down the BMP files that BitmapEncoder writes, and how it refuses input. One test compares a
 * tiny image with a header and pixels spelled out by hand; the other checks that wrong sizes and
 * an unwritable path return false with a message. The fixture gives each test an empty folder, so
 * a file found there was written by that test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/TestScene.h"
#include "tools/BitmapEncoder.h"

namespace rr {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct BitmapEncoderTest : ::testing::Test {
  // ctest runs these side by side: each test its own folder.
  std::string folder = test::TestScene::TempFolder(std::string("rr_bitmap_encoder_") +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    // Clears what an aborted earlier run with the same process id may have left.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(BitmapEncoderTest, TwoByTwoIsSeventyBytesByteForByte) {
  const std::string path = folder + "/f.bmp";
  // Bottom row red, green; top row blue, white.
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::string error;
  ASSERT_TRUE(BitmapEncoder::WriteBitmap(path, 2, 2, rgb, &error)) << error;
  // 70 bytes are 54 of headers plus 2 * 2 pixels of 4 bytes. Each RGB triple comes out as blue,
  // green, red, 255, so red 255, 0, 0 becomes 0, 0, 255, 255; the row order is kept.
  const std::vector<uint8_t> expected = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 16, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolution, palette, important colours
      0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(BitmapEncoderTest, BadInputLeavesNoFile) {
  struct Case {
    int width, height;
    size_t bytes;
  };
  const Case cases[] = {
      {2, 2, 11},  // not whole triples
      {2, 2, 9},   // whole triples, too few
      {2, 2, 15},  // too many
      {2, 2, 0},
      {0, 2, 0},
      {-1, 2, 0},
      {65536, 65536, 3},  // more than a BMP's 32-bit sizes hold
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/bad.bmp";
    std::string error;
    EXPECT_FALSE(BitmapEncoder::WriteBitmap(path, c.width, c.height, std::vector<uint8_t>(c.bytes, 7), &error))
        << c.width << "x" << c.height << " with " << c.bytes;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path)) << c.width << "x" << c.height << " with " << c.bytes;
  }
  std::string error;
  // Three bytes are right for one pixel, so only the missing folder can make this call fail.
  EXPECT_FALSE(BitmapEncoder::WriteBitmap(folder + "/no/such/folder.bmp", 1, 1, std::vector<uint8_t>(3), &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
}  // namespace rr
