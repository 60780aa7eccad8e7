#include "netcdf/result_chunks.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "netcdf/chunk_deflate.hpp"
#include "netcdf/netcdf_variables.hpp"

// The chunks of the NetCDF result's per-measurement variables as a reader meets them: every
// stream is inflated here by zlib's own decoder and un-shuffled by the definition of
// HDF5's shuffle (byte j of value i of a chunk of `count` values at j * count + i).
namespace no2avk::netcdf {
namespace {

using Bytes = std::vector<unsigned char>;

// Where two byte strings first differ, for a message; empty when they are equal.
std::string first_difference(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) return {};
  if (expected.size() != actual.size()) {
    return std::to_string(actual.size()) + " bytes instead of " + std::to_string(expected.size());
  }
  const auto at = std::mismatch(expected.begin(), expected.end(), actual.begin());
  return "byte " + std::to_string(at.first - expected.begin()) + " is " +
         std::to_string(*at.second) + " instead of " + std::to_string(*at.first);
}

// The content of a zlib stream, by zlib's decoder. Fails the test unless the stream is
// whole, is all used and holds exactly `size` bytes.
Bytes inflated(std::span<const unsigned char> stream, std::size_t size) {
  Bytes content(size + 1);  // room for one byte more, which shows a longer content
  uLongf content_size = content.size();
  uLong stream_size = stream.size();
  EXPECT_EQ(::uncompress2(content.data(), &content_size, stream.data(), &stream_size), Z_OK);
  EXPECT_EQ(stream_size, stream.size()) << "bytes after the end of the stream";
  EXPECT_EQ(content_size, size);
  content.resize(std::min<std::size_t>(content_size, size));
  return content;
}

Bytes unshuffled(const Bytes& planes, std::size_t value_bytes) {
  const std::size_t count = planes.size() / value_bytes;
  Bytes values(planes.size());
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < value_bytes; ++j)
      values[i * value_bytes + j] = planes[j * count + i];
  }
  return values;
}

Bytes shuffled(const Bytes& values, std::size_t value_bytes) {
  const std::size_t count = values.size() / value_bytes;
  Bytes planes(values.size());
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < value_bytes; ++j)
      planes[j * count + i] = values[i * value_bytes + j];
  }
  return planes;
}

// ChunkDeflater ------------------------------------------------------------------------

// The largest chunk the result makes: one level of the kernel, in 32-bit floats.
constexpr std::size_t kLargestChunk = kNetcdfChunkLength * sizeof(float);

struct DeflaterInput {
  const char* name;
  Bytes bytes;
};

// One level of kernels along time as the result stores it: slowly varying floats between
// 0 and 1.5, shuffled.
Bytes kernel_level_bytes() {
  Bytes values(kLargestChunk);
  for (std::size_t i = 0; i < kNetcdfChunkLength; ++i) {
    const auto value = static_cast<float>(0.75 + 0.7 * std::sin(static_cast<double>(i) * 0.017));
    std::memcpy(values.data() + i * sizeof(float), &value, sizeof(float));
  }
  return shuffled(values, sizeof(float));
}

Bytes random_bytes(std::size_t size) {
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(generator));
  return bytes;
}

// Deflated one after the other by one deflater, so that each stream also shows that the
// one before left the deflater ready. The random bytes, which deflate cannot shorten,
// come out as stored blocks: the longest streams there are, near zlib's bound.
std::vector<DeflaterInput> deflater_inputs() {
  std::vector<DeflaterInput> inputs;
  inputs.push_back({"zeros", Bytes(kLargestChunk / 4, 0)});
  inputs.push_back({"shuffled kernel floats", kernel_level_bytes()});
  inputs.push_back({"random bytes", random_bytes(kLargestChunk)});
  inputs.push_back({"one byte", Bytes{0x5a}});
  inputs.push_back({"random bytes, a chunk of 1000 floats", random_bytes(4000)});
  inputs.push_back({"zeros of the largest size", Bytes(kLargestChunk, 0)});
  return inputs;
}

struct DeflaterRow {
  const char* name;
  bool isal;
  int level;
};

void PrintTo(const DeflaterRow& row, std::ostream* out) {
  *out << row.name;
}

class ChunkDeflaterTest : public ::testing::TestWithParam<DeflaterRow> {};

TEST_P(ChunkDeflaterTest, StreamsInflateToTheirInputs) {
  if (GetParam().isal && best_deflate_engine() != DeflateEngine::kIsal) {
    GTEST_SKIP() << "ISA-L is not built in";
  }
  const DeflateEngine engine = GetParam().isal ? DeflateEngine::kIsal : DeflateEngine::kZlib;
  ChunkDeflater deflater(engine, GetParam().level, kLargestChunk);
  EXPECT_EQ(deflater.uses_isal(), GetParam().isal);
  for (const DeflaterInput& input : deflater_inputs()) {
    SCOPED_TRACE(input.name);
    const std::span<const unsigned char> stream = deflater.deflate(input.bytes);
    ASSERT_FALSE(stream.empty());
    EXPECT_LE(stream.size(), deflater.bound(input.bytes.size()));
    EXPECT_EQ(first_difference(input.bytes, inflated(stream, input.bytes.size())), "");
  }
}

// ISA-L takes zlib's level 1 as its level 1 and the levels above as its level 2, each
// with its own working memory.
const DeflaterRow kDeflaterRows[] = {
    {"ZlibLevel1", false, 1},
    {"ZlibLevel6", false, 6},
    {"IsalLevel1", true, 1},
    {"IsalLevel6", true, 6},
};

INSTANTIATE_TEST_SUITE_P(Backends, ChunkDeflaterTest, ::testing::ValuesIn(kDeflaterRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The CPUs a cgroup's CPU quota allows -------------------------------------------------

struct QuotaRow {
  const char* cpu_max;
  std::optional<unsigned> cpus;
};

TEST(CpusOfQuota, RoundsTheQuotaUpToWholeCpus) {
  const QuotaRow rows[] = {
      {"max 100000", std::nullopt}, {"100000 100000", 1u},    {"50000 100000", 1u},
      {"150000 100000", 2u},        {"800000 100000", 8u},    {"", std::nullopt},
      {"0 100000", std::nullopt},   {"100000", std::nullopt},
  };
  for (const QuotaRow& row : rows) EXPECT_EQ(cpus_of_quota(row.cpu_max), row.cpus) << row.cpu_max;
}

// ResultChunks -------------------------------------------------------------------------

// A small table of variables through each of the filter combinations the result uses.
// clang-format off
constexpr std::array<ChunkedVariable, 3> kVariables{{
    // name      bytes levels shuffle deflate
    {"kernel",   4,    3,     true,   true},
    {"time",     8,    1,     false,  false},
    {"twilight", 1,    1,     false,  true},
}};
// clang-format on
constexpr std::size_t kChunkLength = 1000;
constexpr std::size_t kChunksPerBlock = 5;
constexpr std::size_t kMeasurements = 2345;  // two blocks and a partial one

// Byte j of the value of measurement m at level k of variable v: every byte of every value
// differs from its neighbours, so that a value, byte or level out of place shows.
unsigned char value_byte(std::size_t v, std::size_t k, std::size_t m, std::size_t j) {
  return static_cast<unsigned char>(((m + 1) * 2654435761u >> (5 * j)) + 17 * k + 101 * v);
}

// Fills the block being filled with measurements first .. first + count - 1; the rest of
// the block keeps what an earlier block left there.
void fill_block(ResultChunks& chunks, std::size_t first, std::size_t count) {
  for (std::size_t v = 0; v < kVariables.size(); ++v) {
    const std::size_t value_bytes = kVariables[v].value_bytes;
    unsigned char* values = chunks.filling<unsigned char>(v);
    for (std::size_t k = 0; k < kVariables[v].levels; ++k) {
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < value_bytes; ++j) {
          values[(k * kChunkLength + i) * value_bytes + j] = value_byte(v, k, first + i, j);
        }
      }
    }
  }
}

// The values of a stored chunk as a reader gets them: the whole chunk, zero past the last
// measurement.
Bytes expected_chunk(std::size_t v, std::size_t k, std::size_t first) {
  const std::size_t value_bytes = kVariables[v].value_bytes;
  Bytes values(kChunkLength * value_bytes, 0);
  for (std::size_t i = 0; i < kChunkLength && first + i < kMeasurements; ++i) {
    for (std::size_t j = 0; j < value_bytes; ++j) {
      values[i * value_bytes + j] = value_byte(v, k, first + i, j);
    }
  }
  return values;
}

using ChunkPlace = std::tuple<std::size_t, std::size_t, std::size_t>;  // variable, first, level

struct ReceivedChunk {
  ChunkPlace place;
  Bytes bytes;
};

class RecordingSink final : public ChunkSink {
 public:
  void put(const CompressedChunk& chunk, std::span<const unsigned char> bytes) override {
    received.push_back({{chunk.variable, chunk.first, chunk.level}, {bytes.begin(), bytes.end()}});
  }
  std::vector<ReceivedChunk> received;
};

// The chunks received are those of `expected_places`, in that order, each holding its
// values through its variable's filters.
void expect_received_in_file_order(const std::vector<ReceivedChunk>& received,
                                   const std::vector<ChunkPlace>& expected_places) {
  std::vector<ChunkPlace> places;
  for (const ReceivedChunk& chunk : received) places.push_back(chunk.place);
  ASSERT_EQ(places, expected_places);
  for (const ReceivedChunk& chunk : received) {
    const auto [v, first, k] = chunk.place;
    SCOPED_TRACE("variable " + std::to_string(v) + ", first " + std::to_string(first) + ", level " +
                 std::to_string(k));
    const ChunkedVariable& variable = kVariables[v];
    const std::size_t chunk_bytes = kChunkLength * variable.value_bytes;
    Bytes values = variable.deflate ? inflated(chunk.bytes, chunk_bytes) : chunk.bytes;
    if (variable.shuffle) values = unshuffled(values, variable.value_bytes);
    EXPECT_EQ(first_difference(expected_chunk(v, k, first), values), "");
  }
}

ResultChunks make_chunks(ChunkSink& sink, unsigned workers = ResultChunks::default_worker_count()) {
  return ResultChunks("result.nc", kChunkLength, kVariables, 1, sink, workers);
}

// Compressing threads beside the calling one: none (the calling thread does it all, as
// where no thread can be started), one, and more than there are chunks of one variable
// in a block.
class ResultChunksTest : public ::testing::TestWithParam<unsigned> {};

// Every chunk reaches the sink once, a block's chunks in the order of the file (by
// variable, then level) before the next block is compressed, and each holds its values
// through the variable's filters.
TEST_P(ResultChunksTest, HandsEveryChunkOnceInFileOrderWithItsValues) {
  RecordingSink sink;
  std::vector<ChunkPlace> expected_places;
  {
    ResultChunks chunks = make_chunks(sink, GetParam());
    std::size_t blocks = 0;
    for (std::size_t first = 0; first < kMeasurements; first += kChunkLength) {
      const std::size_t count = std::min(kChunkLength, kMeasurements - first);
      fill_block(chunks, first, count);
      chunks.submit(first, count);
      EXPECT_EQ(sink.received.size(), blocks * kChunksPerBlock) << "after block " << first;
      ++blocks;
      for (std::size_t v = 0; v < kVariables.size(); ++v) {
        for (std::size_t k = 0; k < kVariables[v].levels; ++k)
          expected_places.emplace_back(v, first, k);
      }
    }
    chunks.finish();
    EXPECT_EQ(sink.received.size(), blocks * kChunksPerBlock);
  }

  expect_received_in_file_order(sink.received, expected_places);
}

// Chunks handed on while the next block is filled, as they are made, come as those handed
// on when it is submitted: each once, in the order of the file, with its values. With no
// worker nothing is made before the block is submitted.
TEST_P(ResultChunksTest, ChunksHandedOnAsTheyAreMadeComeInFileOrder) {
  RecordingSink sink;
  std::vector<ChunkPlace> expected_places;
  {
    ResultChunks chunks = make_chunks(sink, GetParam());
    for (std::size_t first = 0; first < kMeasurements; first += kChunkLength) {
      const std::size_t count = std::min(kChunkLength, kMeasurements - first);
      fill_block(chunks, first, count);
      chunks.submit(first, count);
      for (std::size_t v = 0; v < kVariables.size(); ++v) {
        for (std::size_t k = 0; k < kVariables[v].levels; ++k)
          expected_places.emplace_back(v, first, k);
      }
      // The block is made and handed on while the caller would fill the next one.
      const std::size_t handed_before = sink.received.size();
      for (int wait = 0; wait < 20000 && GetParam() > 0; ++wait) {
        chunks.hand_on_made();
        if (sink.received.size() == handed_before + kChunksPerBlock) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      EXPECT_EQ(sink.received.size(), handed_before + (GetParam() > 0 ? kChunksPerBlock : 0))
          << "block " << first;
    }
    chunks.finish();
  }
  expect_received_in_file_order(sink.received, expected_places);
}

INSTANTIATE_TEST_SUITE_P(Workers, ResultChunksTest, ::testing::Values(0u, 1u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

// What the sink throws comes out of the call that hands the chunks on, and the object
// still goes cleanly (its threads end, nothing is left allocated).
struct SinkFailure {};

class FailingSink final : public ChunkSink {
 public:
  explicit FailingSink(std::size_t failing_put) : failing_put_(failing_put) {}
  void put(const CompressedChunk&, std::span<const unsigned char>) override {
    if (puts_++ == failing_put_) throw SinkFailure{};
  }

 private:
  std::size_t failing_put_;
  std::size_t puts_ = 0;
};

struct SinkFailureRow {
  const char* name;
  std::size_t failing_put;  // counted from 0
  std::size_t blocks;       // submitted, then finish()
  bool seen_by_finish;      // else by the last submit
};

void PrintTo(const SinkFailureRow& row, std::ostream* out) {
  *out << row.name;
}

class ResultChunksSinkFailureTest : public ::testing::TestWithParam<SinkFailureRow> {};

TEST_P(ResultChunksSinkFailureTest, ComesOutOfTheCallAndTheObjectStillGoes) {
  const SinkFailureRow& row = GetParam();
  FailingSink sink(row.failing_put);
  ResultChunks chunks = make_chunks(sink);
  for (std::size_t b = 0; b < row.blocks; ++b) {
    fill_block(chunks, b * kChunkLength, kChunkLength);
    if (b + 1 < row.blocks || row.seen_by_finish) {
      chunks.submit(b * kChunkLength, kChunkLength);
    } else {
      EXPECT_THROW(chunks.submit(b * kChunkLength, kChunkLength), SinkFailure);
    }
  }
  if (row.seen_by_finish) {
    EXPECT_THROW(chunks.finish(), SinkFailure);
  }
}

const SinkFailureRow kSinkFailures[] = {
    {"FirstChunkSeenBySubmit", 0, 2, false},
    {"ChunkWithinTheBlockSeenBySubmit", 3, 2, false},
    {"FirstChunkSeenByFinish", 0, 1, true},
    {"SecondBlocksChunkSeenByFinish", kChunksPerBlock, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Failures, ResultChunksSinkFailureTest, ::testing::ValuesIn(kSinkFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A result given up with a block still being compressed (a failure later in the run)
// hands nothing more on and does not wait for finish().
TEST(ResultChunks, GivenUpWithABlockInFlightHandsNothingOn) {
  RecordingSink sink;
  {
    ResultChunks chunks = make_chunks(sink);
    fill_block(chunks, 0, kChunkLength);
    chunks.submit(0, kChunkLength);
  }
  EXPECT_TRUE(sink.received.empty());
}

}  // namespace
}  // namespace no2avk::netcdf
