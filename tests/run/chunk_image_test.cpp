#include "netcdf/chunk_image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace no2avk::netcdf {
namespace {

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The values of Bob Jenkins' own test of hashlittle (lookup3.c, initial value 0).
TEST(Hdf5MetadataChecksum, IsJenkinsLookup3) {
  EXPECT_EQ(hdf5_metadata_checksum(bytes_of("")), 0xdeadbeefu);
  EXPECT_EQ(hdf5_metadata_checksum(bytes_of("Four score and seven years ago")), 0x17770551u);
}

// A superblock of version 2 as HDF5 hands it out in a file image: the flag "open for
// writing" cleared, the checksum still of the flag set (the superblock of a result made
// before the checksum was made again; HDF5 itself computed that checksum).
std::vector<unsigned char> version_2_superblock() {
  return {0x89, 'H',  'D',  'F',  '\r', '\n', 0x1a, '\n', 0x02, 0x08, 0x08, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
          0xff, 0xff, 0xff, 0xff, 0xf8, 0x44, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x82, 0x95, 0x25, 0xd5};
}

TEST(ResealSuperblock, GivesTheChecksumOfTheSuperblockAsItIs) {
  std::vector<unsigned char> image = version_2_superblock();
  image.resize(64, 0x5a);  // the file goes on
  reseal_superblock(image);
  const std::uint32_t expected = hdf5_metadata_checksum(std::span(image).first(44));
  const std::uint32_t stored =
      image[44] | image[45] << 8 | image[46] << 16 | static_cast<std::uint32_t>(image[47]) << 24;
  EXPECT_EQ(stored, expected);
  EXPECT_NE(stored, 0xd5259582u);
  // With the flag set again, the old checksum was the right one.
  std::vector<unsigned char> flagged = version_2_superblock();
  flagged[11] = 0x01;
  EXPECT_EQ(hdf5_metadata_checksum(std::span(flagged).first(44)), 0xd5259582u);
  EXPECT_EQ(image[50], 0x5a);
}

TEST(ResealSuperblock, LeavesASuperblockWithoutChecksumAlone) {
  std::vector<unsigned char> image = version_2_superblock();
  image[8] = 0x00;  // version 0
  const std::vector<unsigned char> before = image;
  reseal_superblock(image);
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace no2avk::netcdf
