#pragma once

#include <netcdf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "netcdf/result_chunks.hpp"
#include "refdata/avk_table.hpp"

namespace no2avk::netcdf {

// Storage, as measured on the 500,000-measurement demo run and on ten years of sorted
// twice-daily times (bench/run_bench.cpp writes both beside the text result):
//  - The kernel of a measurement depends on its table, whole day and albedo only, so a
//    series repeats itself from year to year. A chunk of one level along time holds years
//    of that level within deflate's 32 KiB window, where the repeats are found; chunks of
//    whole profiles (240 bytes a measurement) see only weeks and came out four times
//    larger and twice as slow to write.
//  - 32-bit floats keep 7 significant digits where the text result shows 4. Doubles add
//    four bytes of rounding noise per value: 19.2 MB instead of 15.6 MB, 40 % more run
//    time, and 0.104 of the text bytes for the ten years.
//  - Shuffle and deflate level 1 for every per-measurement variable (a byte has nothing to
//    shuffle). Deflating the time, the day and the local solar time, whose low bytes
//    differ from one measurement to the next, made the file 10.9 MB instead of 15.2 MB,
//    in no more time now that it happens beside the loop.
//  - The solar zenith angle in 32-bit floats too (1e-5 degrees, where the series is good
//    to 0.2): in doubles it added 3.0 MB to the 500,000 measurements, in floats 1.5 MB.
//  - 32,768 measurements per chunk: fewer, larger chunks compressed better and faster
//    than 8,192, and more did not gain.
//  - The kernel waits for its chunks in rows (ChunkedVariable::in_rows), one per distinct
//    profile met in a block (some 380 for the demo's half year a block, at most the 670
//    a run can have unless a profile is computed again): 0.2 MB a block instead of the
//    7.9 MB of its levels.
//  - Tried and not kept, as no faster: bit rounding of the kernel to 20 significant bits
//    (16 bits made the file larger), the kernel without shuffle (16.5 MB), an in-memory
//    file of its final size from the start.
//  - Deflating the kernel takes zlib 0.34 s for the 120 MB of 500,000 measurements on one
//    core, more than the whole text run, and HDF5's own filter pipeline more. The program
//    therefore makes the chunks itself, on worker threads beside the measurement loop
//    (result_chunks.hpp), with ISA-L where it is installed (0.06 s for the same bytes,
//    and 13 % smaller streams), and HDF5 puts them into the file as they are
//    (chunk_image.hpp); the netCDF library writes the rest.
inline constexpr std::size_t kNetcdfLevels = refdata::N_ALT;
inline constexpr std::size_t kNetcdfChunkLength = 32768;  // measurements per chunk along time
inline constexpr int kNetcdfDeflateLevel = 1;

// The netCDF type of the C++ type a variable is held in.
template <class Value>
struct NetcdfTypeOf;
template <>
struct NetcdfTypeOf<double> : std::integral_constant<nc_type, NC_DOUBLE> {};
template <>
struct NetcdfTypeOf<float> : std::integral_constant<nc_type, NC_FLOAT> {};
template <>
struct NetcdfTypeOf<int> : std::integral_constant<nc_type, NC_INT> {};
template <>
struct NetcdfTypeOf<signed char> : std::integral_constant<nc_type, NC_BYTE> {};

// A per-measurement variable of the result (first dimension time, then `levels` levels),
// held in `Value`: its name, type, filters and fill value in one place, from which its
// definition in the file, its buffers and their sizes all follow.
template <class Value>
struct TimeSeriesVariable {
  using value_type = Value;
  static constexpr nc_type type = NetcdfTypeOf<Value>::value;

  const char* name;
  std::size_t levels;
  bool shuffle;
  bool deflate;
  bool has_fill;  // a fill value is declared (the program still writes every value)
  Value fill;
  bool in_rows;  // held in rows while it waits for its chunks (ChunkedVariable)

  constexpr ChunkedVariable storage() const {
    return {name, sizeof(Value), levels, shuffle, deflate, in_rows};
  }
};

// The variables, in their order in a block and in the file: kNetcdfVariables holds one
// entry per NetcdfVariable, in the same order.
enum NetcdfVariable : std::size_t {
  kTimeVariable,
  kYearVariable,
  kDayVariable,
  kAvkVariable,
  kTwilightVariable,
  kLocalTimeVariable,
  kAlbedoVariable,
  kSolarZenithVariable,
  kMeasurementVariable,
};
// clang-format off
inline constexpr std::tuple kNetcdfVariables{
    //                        name                levels         shuffle deflate fill                  in rows
    TimeSeriesVariable<double>{"time",             1,             true,   true,   true,  NC_FILL_DOUBLE, false},
    TimeSeriesVariable<int>{"year",                1,             true,   true,   true,  NC_FILL_INT,    false},
    TimeSeriesVariable<double>{"day_of_year",      1,             true,   true,   false, 0.0,            false},
    TimeSeriesVariable<float>{"avk",               kNetcdfLevels, true,   true,   false, 0.0f,           true},
    TimeSeriesVariable<signed char>{"twilight",    1,             false,  true,   false, 0,              false},
    TimeSeriesVariable<double>{"local_solar_time", 1,             true,   true,   false, 0.0,            false},
    TimeSeriesVariable<double>{"surface_albedo",   1,             true,   true,   false, 0.0,            false},
    TimeSeriesVariable<float>{"solar_zenith_angle", 1,             true,   true,   false, 0.0f,           false},
    TimeSeriesVariable<int>{"measurement",         1,             true,   true,   false, 0,              false},
};
// clang-format on
inline constexpr std::size_t kNetcdfVariableCount = std::tuple_size_v<decltype(kNetcdfVariables)>;
static_assert(kNetcdfVariableCount == kMeasurementVariable + 1);

// The entry of a variable, and the C++ type its values are held in.
template <NetcdfVariable V>
inline constexpr const auto& kVariable = std::get<V>(kNetcdfVariables);
template <NetcdfVariable V>
using ValueOf = typename std::tuple_element_t<V, decltype(kNetcdfVariables)>::value_type;

// How the chunks of every variable are stored, in block order.
inline constexpr std::array<ChunkedVariable, kNetcdfVariableCount> kNetcdfStorage = std::apply(
    [](const auto&... variables) { return std::array{variables.storage()...}; }, kNetcdfVariables);

// The rows of a block's kernel are counted in 16 bits.
static_assert(kNetcdfChunkLength <= ResultChunks::kMostRows);

// The year is the record's 32-bit integer, in the file as in the record.
static_assert(std::is_same_v<ValueOf<kYearVariable>, std::int32_t>);

}  // namespace no2avk::netcdf
