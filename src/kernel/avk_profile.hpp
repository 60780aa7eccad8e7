#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "refdata/avk_table.hpp"

namespace no2avk::kernel {

using AvkProfile = std::array<double, refdata::N_ALT>;  // AVK_PROFILE, level k at k - 0.5 km

// The intermediate arrays of one profile, allocated once for the run and overwritten by
// every call, first index fastest: AVK_ALB (wavelength, latitude, day, level) = (6, 18,
// 12, 60), AVK_DAY (wavelength, latitude, level) = (6, 18, 60), AVK_LAT (wavelength,
// level) = (6, 60), and the spline scratch that both spline steps share. Every element is
// written before it is read, so the arrays start uninitialised: a run touches only the
// memory of the steps it makes.
class AvkWorkspace {
 public:
  AvkWorkspace();
  std::span<double> AVK_ALB;
  std::span<double> AVK_DAY;
  std::span<double> AVK_LAT;
  std::array<double, 12> U{};
  std::array<double, 12> Y2A{};

 private:
  std::unique_ptr<double[]> storage_;
};

// COMPUTE_AVK_PROFILE: the kernel profile of one measurement. Chooses the table of
// refdata::table_for by LOCAL_TIME and `choice` (AVK_SR when the local time of day, or
// under TableChoice::kUnreducedLocalTime LOCAL_TIME itself, is at most 12, AVK_SS
// otherwise, a NaN included), then reduces it linearly in albedo (extrapolated outside 0..1), by
// spline in day, linearly in latitude and by spline in wavelength. `day` is the whole day of
// year, 15..349; LATITUDE -85..85; WAVELENGTH 350..550. Allocates nothing.
//
// Notes:
// 1. Every intermediate is stored in double precision in `work`, and the steps run in the
//    order above; that order fixes the rounding of AVK_PROFILE.
// 2. The whole chosen table is reduced: 77,760 two-node interpolations, 6,480 twelve-node
//    splines, 360 eighteen-node interpolations and 60 six-node splines per call.
// 3. The tables must hold every latitude node.
// 4. This is the reference computation, step for step as the kernel is defined. No
//    program path calls it: a run takes its profiles from the functions below, and the
//    tests and benchmarks compare them with this one, bit for bit.
void COMPUTE_AVK_PROFILE(const refdata::AvkTables& tables, double LOCAL_TIME, double ALBEDO,
                         double day, double LATITUDE, double WAVELENGTH, AvkWorkspace& work,
                         AvkProfile& AVK_PROFILE,
                         refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The same profile as COMPUTE_AVK_PROFILE, bit for bit, with the albedo and day steps done
// for two latitude nodes instead of 18 (about a ninth of the work).
//
// Why it is identical: the latitude step is INTER over LAT_GRID, which chooses its interval
// J from LATITUDE and the nodes alone and then forms Y = (X - XA(J)) * SLOPE + YA(J) with
// SLOPE = (YA(J+1) - YA(J)) / (XA(J+1) - XA(J)): it reads the day-reduced values of the
// latitude nodes J and J+1 and of no other. This function takes J from
// numeric::inter_nodes, the interval rule INTER itself applies, reduces exactly those two
// latitude nodes by the same operations in the same order, and hands INTER the same
// values at J and J+1 (zeros elsewhere, never read). The wavelength
// step then sees the same AVK_LAT.
//
// The tables need hold only the latitude nodes J and J+1 (those of
// refdata::site_latitude_nodes). After a call only latitudes J and J+1 of
// work.AVK_ALB and work.AVK_DAY are current.
void compute_avk_profile_at_two_latitudes(
    const refdata::AvkTables& tables, double LOCAL_TIME, double ALBEDO, double day, double LATITUDE,
    double WAVELENGTH, AvkWorkspace& work, AvkProfile& AVK_PROFILE,
    refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The part of a profile that does not depend on the day, for one table, one albedo and the
// two latitude nodes J, J+1 that the latitude step at LATITUDE reads: the albedo-reduced
// values along the day axis of every (wavelength, latitude J or J+1, level) and the second
// derivatives of their day spline. A run with a fixed latitude needs one per table and
// distinct albedo, and then evaluates any number of days from it.
class AvkDaySplines {
 public:
  // The storage is left uninitialised until prepare_avk_day_splines fills it, so that
  // holding many of them costs no memory until they are used.
  AvkDaySplines();

  double LATITUDE = 0.0;  // the latitude they were made for
  int J = 1;              // its interval in LAT_GRID: nodes J and J+1 are held

  // (day node, level, latitude J or J+1, wavelength), day node fastest: the 12 values and
  // the 12 second derivatives of one day spline each lie together.
  std::span<double> along_day() noexcept { return {storage_.get(), kValues}; }
  std::span<const double> along_day() const noexcept { return {storage_.get(), kValues}; }
  std::span<double> second_derivatives() noexcept { return {storage_.get() + kValues, kValues}; }
  std::span<const double> second_derivatives() const noexcept {
    return {storage_.get() + kValues, kValues};
  }

 private:
  static constexpr std::size_t kValues =
      std::size_t{refdata::N_DAY} * refdata::N_ALT * 2 * refdata::N_WL;
  std::unique_ptr<double[]> storage_;
};

// Fills `splines` for the table that LOCAL_TIME and `choice` choose (as COMPUTE_AVK_PROFILE
// chooses it), ALBEDO and LATITUDE: the albedo step and the day-spline construction of
// COMPUTE_AVK_PROFILE at the two latitude nodes that LATITUDE uses, the albedo-reduced
// values stored straight into `splines`. `work` provides the spline scratch. Allocates
// nothing.
void prepare_avk_day_splines(const refdata::AvkTables& tables, double LOCAL_TIME, double ALBEDO,
                             double LATITUDE, AvkWorkspace& work, AvkDaySplines& splines,
                             refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The profile of COMPUTE_AVK_PROFILE(LOCAL_TIME, ALBEDO, day, LATITUDE, WAVELENGTH, choice),
// bit for bit, where the table, ALBEDO and LATITUDE are those `splines` were made for: the day
// spline evaluated at `day`, then the latitude and wavelength steps.
//
// Why it is identical: the albedo step and SPLINE over DAY_GRID read nothing that depends
// on the day, and SPLINE's second derivatives depend only on the 12 values it is given (its
// work array is written before it is read). So the values and second derivatives held in
// `splines` are the very doubles that COMPUTE_AVK_PROFILE computes again for every day;
// SPLINT then performs the same operations on the same values at the same day, and the
// latitude and wavelength steps follow unchanged, on the two latitude nodes that INTER
// reads (see compute_avk_profile_at_two_latitudes). Nothing is computed differently, only
// not repeated. Allocates nothing.
void compute_avk_profile_from_day_splines(const AvkDaySplines& splines, double day,
                                          double WAVELENGTH, AvkWorkspace& work,
                                          AvkProfile& AVK_PROFILE);

}  // namespace no2avk::kernel
