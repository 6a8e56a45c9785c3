#pragma once
// Instants as seconds since 1970-01-01 UTC, the date-time texts Graph reads and
// writes, and the time zones the sandbox knows (standard offset plus the
// European, North American or Australian daylight-saving rule).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::sandbox {

using Seconds = std::int64_t;

inline constexpr Seconds kMinute = 60;
inline constexpr Seconds kHour = 3600;
inline constexpr Seconds kDay = 86400;

// The current time, whole seconds.
Seconds nowSeconds();

// "2024-06-03T09:00:00Z"
std::string isoZ(Seconds t);
// "2024-06-03T09:00:00.0000000" (a local or UTC wall-clock time without zone)
std::string isoLocal7(Seconds t);
// "2024-06-03"
std::string isoDate(Seconds t);

// A parsed ISO 8601 date-time: the wall-clock seconds as written and, when the
// text carries "Z" or an offset, that offset in seconds.
struct ParsedTime {
  Seconds wall = 0;
  std::optional<Seconds> offset;
  // The instant, reading a text without offset as UTC.
  Seconds utc() const { return wall - offset.value_or(0); }
};
// "YYYY-MM-DD", optionally "THH:MM[:SS[.fraction]]" and "Z" or "+HH:MM"/"-HH:MM".
std::optional<ParsedTime> parseIso(std::string_view text);

// Day number since 1970-01-01 and back.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day);
// 0 = Sunday ... 6 = Saturday.
int weekday(Seconds t);
// The start (00:00 UTC) of the day holding t.
Seconds dayStart(Seconds t);

struct Zone;
// The zone with this Windows or IANA name (any letter case), or nullptr.
const Zone* findZone(std::string_view name);
// The instant of a wall-clock time in the zone.
Seconds zoneToUtc(const Zone& zone, Seconds wall);
// The wall-clock time of an instant in the zone.
Seconds utcToZone(const Zone& zone, Seconds utc);
// The zone's name as Graph echoes it.
const char* zoneName(const Zone& zone);

// Reads a dateTimeTimeZone pair into an instant; nullopt names what is wrong
// through the out parameters (unknown zone or malformed date-time).
struct ZonedResult {
  std::optional<Seconds> instant;
  bool badZone = false;
  bool badDateTime = false;
};
ZonedResult readZoned(std::string_view dateTime, std::string_view timeZone);

// An ISO 8601 duration such as PT30M, PT1H30M or P1DT2H, in seconds.
std::optional<Seconds> parseIsoDuration(std::string_view text);

}  // namespace velmora::sandbox
