#pragma once
// Reads NMEA 0183 sentences into a GPS fix record and tells when a notice is due: RMC, GGA, GLL
// (positions), GSV and GSA (satellites), HDT and VHW (heading, speed through the water), DPT
// (depth) and the proprietary $PGRME (estimated position error). Other sentences are ignored.
//
// Checksums: a sentence carrying "*hh" is dropped when hh is not two hexadecimal digits (either
// case) matching its characters. RMC must carry one; an RMC without it, or with a wrong one,
// changes no field but makes the fix invalid with time 0 and the status "Checksum error".
//
// A position comes from RMC (one without a position keeps the last one as the position). While
// no RMC has come in a run it comes from GGA (from the fifth GGA on), and while neither RMC nor
// GGA has come from GLL (from the fifth GLL on). A fix notice is due for each such position whose
// time or validity differs from that of the last notice (for simulated input, for each one),
// except for the first RMC of a run. A receiver that loses its fix may say so in other sentences
// than the one giving the positions: a GGA of quality 0 or a GSA of fix type 1 makes the fix
// invalid ("No Signal") too. GGA and GLL carry only a time of day: the date is the UTC date of
// the wall clock at their first use, moved on a day whenever the time of day goes back.
//
// A value lasts only while the sentence that gives it keeps coming: once its sentence has not
// come for kValueLifetimeMs, ExpireValues drops it (the fix becomes invalid, "No Signal"; what
// GGA told, the fix quality, satellites used and altitude, goes; so do the precision, the
// satellites in view and which are used, the heading, the speed through the water and the
// depth).
//
// Satellites: GSA marks the PRNs 1 to 32 used in the solution (higher PRNs are never marked);
// GSV fills the table of up to 12 satellites, cleared by message 1 of each cycle, and the
// satellites notice is due after the last message of the cycle.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/gps_position_info.h"
#include "gps/gps_notice.h"

struct NmeaCursor;

class NmeaFixParser {
 public:
  // now_seconds_1970: the UTC wall clock; the system clock when empty. now_ms: the monotonic
  // clock, in milliseconds, by which values expire; when empty they never do.
  explicit NmeaFixParser(std::function<int64_t()> now_seconds_1970 = {},
                         std::function<uint64_t()> now_ms = {});

  // Starts a run of the reader: forgets which sentences came and clears the record's
  // precision, time and valid flag. What outlives a run (the time of the last notice, the
  // date of GGA and GLL times) is kept. The other values in the record expire unless their
  // sentences come within the lifetime.
  void StartRun();

  static constexpr int kNoNotice = -1;
  static constexpr uint64_t kValueLifetimeMs = 5000;
  // What ExpireValues returns: the notices due for what it dropped.
  static constexpr int kExpiredFix = 1;
  static constexpr int kExpiredSatellites = 2;

  // One line without its line end. Returns the GpsNotice now due, or kNoNotice.
  int ParseLine(std::string_view line);
  // Drops the values whose sentences have not come for kValueLifetimeMs. Returns kExpiredFix
  // and/or kExpiredSatellites when that changed the fix or the satellite table, else 0.
  int ExpireValues();

  // Whether the last line told the state of the fix, and so shows the receiver is talking: a
  // readable RMC, GGA (its quality), GLL (its position or status) or GSA (its fix type). Lines
  // that do not tell it (other sentences, damaged ones, noise) must not keep an old fix alive.
  bool LineToldFix() const { return told_fix_; }

  GPS_position_info& record() { return record_; }
  const GPS_position_info& record() const { return record_; }

 private:
  // The sentences read mostly by the inline field readers take the cursor by value, so that it
  // stays in registers (through a reference, each byte stored to the record could alias it).
  int ParseRmc(NmeaCursor& c);
  int RmcChecksumError();
  int ParseGga(NmeaCursor c);
  int ParseGll(NmeaCursor& c);
  int ParseGsv(NmeaCursor c);
  int ParseGsa(NmeaCursor c);
  void ParseVhw(NmeaCursor& c);
  void ParseDpt(NmeaCursor& c);
  // kGpsNoticeFix if a fix notice is due (remembering its time), else kNoNotice.
  int FixNotice();
  // Makes the fix invalid ("No Signal"); the notice due, as FixNotice.
  int FixLost();
  // The UTC start of the day of a GGA or GLL time of day.
  int64_t DayStartFor(int time_of_day);

  // The values that each last only while their sentences come.
  enum Values : size_t {
    kPosition,          // the fix: RMC, or GGA or GLL while they give the positions
    kGgaValues,         // fix quality, satellites used, altitude
    kPrecision,         // GGA's HDOP or $PGRME's position error
    kUsedSatellites,    // GSA
    kSatellitesInView,  // GSV
    kHeading,           // HDT, VHW
    kWaterSpeed,        // VHW
    kDepth,             // DPT
    kValueKinds
  };
  // The sentence giving the values has come now.
  void Heard(Values values);
  // Drops the values; the notices due (as ExpireValues).
  int Drop(Values values);

  std::function<int64_t()> now_seconds_1970_;
  std::function<uint64_t()> now_ms_;
  GPS_position_info record_;

  // One run of the reader.
  bool first_rmc_ = true;
  bool rmc_seen_ = false;
  bool told_fix_ = false;
  bool last_notice_valid_ = false;  // the main window holds no valid fix of this run yet
  int gga_count_ = 0;
  int gll_count_ = 0;
  size_t next_satellite_ = 0;
  std::array<bool, 33> prn_used_{};  // by PRN, 1 to 32
  std::array<uint64_t, kValueKinds> heard_ms_{};
  std::array<bool, kValueKinds> held_{};  // the record may hold the values

  // Across runs.
  int64_t last_notice_time_ = 0;
  int64_t day_start_ = -1;  // -1 until the first GGA or GLL time
  int last_time_of_day_ = 0;
};
