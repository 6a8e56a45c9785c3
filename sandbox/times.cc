/*
 * Turns second counts into calendar fields, texts and zone wall-clock times and back, using
 * integer arithmetic and a constant table of zones. daysFromCivil and civilFromDays are the base:
 * formatting, date parsing and the daylight-saving rules go through one or both, and floorDiv
 * keeps instants before 1970 on the right day. readZoned joins the parts: it looks up the zone,
 * parses the text, then converts to UTC. No state is kept between calls.
 */
#include "sandbox/times.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "sandbox/http.h"

namespace velmora::sandbox {

Seconds nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Counts years from March, so that a leap day ends its year, and groups them in 400-year eras of
// 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
// 146097 + 135080 - 719468 gives 0.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reverses daysFromCivil through the same March-based eras. Day 0 gives yoe 369, doy 306 and mp
// 10, which is 1 January; January and February belong to the next calendar year, hence 1969 + 1.
void civilFromDays(std::int64_t z, int& year, unsigned& month, unsigned& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

namespace {

// Rounds down where plain division rounds toward zero: -1 / 86400 is 0, but here it is -1, the day
// before 1970-01-01. b must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void split(Seconds t, int& y, unsigned& mo, unsigned& d, int& h, int& mi, int& s) {
  const std::int64_t days = floorDiv(t, kDay);
  civilFromDays(days, y, mo, d);
  const Seconds rest = t - days * kDay;
  h = static_cast<int>(rest / 3600);
  mi = static_cast<int>(rest % 3600 / 60);
  s = static_cast<int>(rest % 60);
}

}  // namespace

std::string isoZ(Seconds t) {
  int y, h, mi, s;
  unsigned mo, d;
  split(t, y, mo, d, h, mi, s);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
  return buf;
}

std::string isoLocal7(Seconds t) {
  int y, h, mi, s;
  unsigned mo, d;
  split(t, y, mo, d, h, mi, s);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.0000000", y, mo, d, h, mi, s);
  return buf;
}

std::string isoDate(Seconds t) { return isoZ(t).substr(0, 10); }

int weekday(Seconds t) {
  const std::int64_t days = floorDiv(t, kDay);
  // days % 7 runs from -6 to 6; adding 11, which is 4 + 7, makes it positive and puts day 0 on 4.
  // Day -1 gives (-1 + 11) % 7 = 3, a Wednesday.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

Seconds dayStart(Seconds t) { return floorDiv(t, kDay) * kDay; }

namespace {

// Reads exactly n digits, refusing signs and spaces, and tests the length first, so pos may lie
// past the end. out may be changed even on failure.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<ParsedTime> parseIso(std::string_view s) {
  int y, mo, d;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  int yy;
  unsigned mm, dd;
  civilFromDays(days, yy, mm, dd);
  // An impossible day runs over into the next month by three days at most, so comparing the day
  // alone finds it: 30 February 2023 comes back as 2 March.
  if (static_cast<int>(dd) != d) return std::nullopt;  // 31 April and the like
  ParsedTime out;
  out.wall = days * kDay;
  size_t pos = 10;
  if (pos == s.size()) return out;
  if (s[pos] != 'T' && s[pos] != 't') return std::nullopt;
  int h, mi, sec = 0;
  if (!digits(s, pos + 1, 2, h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, mi)) {
    return std::nullopt;
  }
  pos += 6;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      const size_t start = pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
      // A fraction needs at least one digit and is then dropped, as Seconds holds whole seconds.
      if (pos == start) return std::nullopt;
    }
  }
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  out.wall += h * kHour + mi * kMinute + sec;
  if (pos == s.size()) return out;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    if (pos + 1 != s.size()) return std::nullopt;
    out.offset = 0;
    return out;
  }
  if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
  int oh, om;
  if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
      pos + 6 != s.size()) {
    return std::nullopt;
  }
  // "-05:00" gives -18000, and utc() subtracts it, so 09:00 with that offset is 14:00 UTC.
  out.offset = (s[pos] == '-' ? -1 : 1) * (oh * kHour + om * kMinute);
  return out;
}

enum class Rule { kNone, kEurope, kNorthAmerica, kAustralia };

// Defined outside the unnamed namespace because the header declares Zone. standardMinutes is
// positive east of UTC and leaves out daylight saving; unused alias places are nullptr.
struct Zone {
  const char* name;
  int standardMinutes;
  Rule rule;
  std::array<const char*, 4> aliases;
};

namespace {

constexpr Zone kZones[] = {
    {"UTC", 0, Rule::kNone, {"Etc/UTC", "GMT", "Coordinated Universal Time", "Etc/GMT"}},
    {"GMT Standard Time", 0, Rule::kEurope, {"Europe/London", "Europe/Dublin", "Europe/Lisbon", nullptr}},
    {"W. Europe Standard Time", 60, Rule::kEurope, {"Europe/Berlin", "Europe/Amsterdam", "Europe/Stockholm", "Europe/Rome"}},
    {"Romance Standard Time", 60, Rule::kEurope, {"Europe/Paris", "Europe/Madrid", "Europe/Brussels", "Europe/Copenhagen"}},
    {"Central Europe Standard Time", 60, Rule::kEurope, {"Europe/Prague", "Europe/Budapest", nullptr, nullptr}},
    {"Central European Standard Time", 60, Rule::kEurope, {"Europe/Warsaw", "Europe/Zagreb", nullptr, nullptr}},
    {"FLE Standard Time", 120, Rule::kEurope, {"Europe/Helsinki", "Europe/Kiev", "Europe/Riga", nullptr}},
    {"E. Europe Standard Time", 120, Rule::kEurope, {"Europe/Chisinau", nullptr, nullptr, nullptr}},
    {"Eastern Standard Time", -300, Rule::kNorthAmerica, {"America/New_York", "America/Toronto", nullptr, nullptr}},
    {"Central Standard Time", -360, Rule::kNorthAmerica, {"America/Chicago", nullptr, nullptr, nullptr}},
    {"Mountain Standard Time", -420, Rule::kNorthAmerica, {"America/Denver", nullptr, nullptr, nullptr}},
    {"US Mountain Standard Time", -420, Rule::kNone, {"America/Phoenix", nullptr, nullptr, nullptr}},
    {"Pacific Standard Time", -480, Rule::kNorthAmerica, {"America/Los_Angeles", "America/Vancouver", nullptr, nullptr}},
    {"Alaskan Standard Time", -540, Rule::kNorthAmerica, {"America/Anchorage", nullptr, nullptr, nullptr}},
    {"Hawaiian Standard Time", -600, Rule::kNone, {"Pacific/Honolulu", nullptr, nullptr, nullptr}},
    {"E. South America Standard Time", -180, Rule::kNone, {"America/Sao_Paulo", nullptr, nullptr, nullptr}},
    {"South Africa Standard Time", 120, Rule::kNone, {"Africa/Johannesburg", nullptr, nullptr, nullptr}},
    {"Arabian Standard Time", 240, Rule::kNone, {"Asia/Dubai", nullptr, nullptr, nullptr}},
    {"India Standard Time", 330, Rule::kNone, {"Asia/Kolkata", "Asia/Calcutta", nullptr, nullptr}},
    {"China Standard Time", 480, Rule::kNone, {"Asia/Shanghai", nullptr, nullptr, nullptr}},
    {"Singapore Standard Time", 480, Rule::kNone, {"Asia/Singapore", nullptr, nullptr, nullptr}},
    {"Tokyo Standard Time", 540, Rule::kNone, {"Asia/Tokyo", nullptr, nullptr, nullptr}},
    {"AUS Eastern Standard Time", 600, Rule::kAustralia, {"Australia/Sydney", "Australia/Melbourne", nullptr, nullptr}},
};

// The day number of the n-th (1-based; 0 = last) Sunday of a month.
std::int64_t sunday(int year, unsigned month, int n) {
  if (n == 0) {
    const unsigned nextMonth = month == 12 ? 1 : month + 1;
    const int nextYear = month == 12 ? year + 1 : year;
    std::int64_t day = daysFromCivil(nextYear, nextMonth, 1) - 1;
    while (weekday(day * kDay) != 0) --day;
    return day;
  }
  std::int64_t day = daysFromCivil(year, month, 1);
  while (weekday(day * kDay) != 0) ++day;
  return day + 7 * (n - 1);
}

// Tells whether daylight saving holds at an instant, with both limits worked out in UTC for that
// year. The start second counts as daylight time, the end second does not.
bool daylight(const Zone& zone, Seconds utc) {
  const Seconds standard = zone.standardMinutes * kMinute;
  int year;
  unsigned month, day;
  civilFromDays(floorDiv(utc, kDay), year, month, day);
  switch (zone.rule) {
    case Rule::kNone:
      return false;
    case Rule::kEurope: {
      const Seconds start = sunday(year, 3, 0) * kDay + kHour;
      const Seconds end = sunday(year, 10, 0) * kDay + kHour;
      return utc >= start && utc < end;
    }
    case Rule::kNorthAmerica: {
      // Local 02:00 becomes UTC by taking off the offset in force. With -300 minutes in 2024, the
      // start is 10 March 07:00 UTC; the end is given in daylight time, hence the further hour
      // off, and is 3 November 06:00 UTC.
      const Seconds start = sunday(year, 3, 2) * kDay + 2 * kHour - standard;
      const Seconds end = sunday(year, 11, 1) * kDay + 2 * kHour - standard - kHour;
      return utc >= start && utc < end;
    }
    case Rule::kAustralia: {
      // The southern summer spans the new year, so daylight time is what lies outside the stretch
      // from April to October, and the test joins its two halves with "or".
      const Seconds end = sunday(year, 4, 1) * kDay + 3 * kHour - standard - kHour;
      const Seconds start = sunday(year, 10, 1) * kDay + 2 * kHour - standard;
      return utc < end || utc >= start;
    }
  }
  return false;
}

}  // namespace

const Zone* findZone(std::string_view name) {
  for (const Zone& zone : kZones) {
    if (equalsIgnoreCase(zone.name, name)) return &zone;
    for (const char* alias : zone.aliases) {
      if (alias != nullptr && equalsIgnoreCase(alias, name)) return &zone;
    }
  }
  return nullptr;
}

Seconds utcToZone(const Zone& zone, Seconds utc) {
  return utc + zone.standardMinutes * kMinute + (daylight(zone, utc) ? kHour : 0);
}

// Tries the daylight reading first. In New York on 3 November 2024, 01:30 occurs twice and the
// earlier, 05:30 UTC, is taken. On 10 March, 02:30 does not exist: 06:30 UTC is still standard
// time, so the result is 07:30 UTC, which the zone shows as 03:30.
Seconds zoneToUtc(const Zone& zone, Seconds wall) {
  const Seconds standard = wall - zone.standardMinutes * kMinute;
  const Seconds summer = standard - kHour;
  if (daylight(zone, summer)) return summer;
  return standard;
}

const char* zoneName(const Zone& zone) { return zone.name; }

ZonedResult readZoned(std::string_view dateTime, std::string_view timeZone) {
  ZonedResult r;
  const Zone* zone = findZone(timeZone.empty() ? "UTC" : timeZone);
  if (zone == nullptr) {
    r.badZone = true;
    return r;
  }
  const auto parsed = parseIso(dateTime);
  // parseIso takes a bare date, but here a time of day is required; the shortest text with one,
  // such as 2024-06-03T09:00, has 16 characters.
  if (!parsed || dateTime.size() < 16) {
    r.badDateTime = true;
    return r;
  }
  // An offset in the text wins over the zone, which then only has to be a known one.
  r.instant = parsed->offset ? parsed->utc() : zoneToUtc(*zone, parsed->wall);
  return r;
}

// Adds up pairs of number and unit; T switches the units from D and W to H, M and S. PT1H30M gives
// 3600 + 1800 = 5400. Years and months, whose length varies, are refused, and so are fractions.
std::optional<Seconds> parseIsoDuration(std::string_view s) {
  if (s.empty() || s[0] != 'P') return std::nullopt;
  Seconds total = 0;
  bool time = false;
  bool any = false;
  size_t pos = 1;
  while (pos < s.size()) {
    if (s[pos] == 'T') {
      if (time) return std::nullopt;
      time = true;
      ++pos;
      continue;
    }
    const size_t start = pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos == start || pos == s.size()) return std::nullopt;
    const Seconds n = std::stoll(std::string(s.substr(start, pos - start)));
    const char unit = s[pos++];
    if (!time && unit == 'D') {
      total += n * kDay;
    } else if (!time && unit == 'W') {
      total += n * 7 * kDay;
    } else if (time && unit == 'H') {
      total += n * kHour;
    } else if (time && unit == 'M') {
      total += n * kMinute;
    } else if (time && unit == 'S') {
      total += n;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return total;
}

}  // namespace velmora::sandbox
