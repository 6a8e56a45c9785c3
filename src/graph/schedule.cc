#include <optional>
#include <string>
#include <vector>

#include "graph/calendar.h"
#include "graph/request.h"

namespace velmora::graph {
namespace {

constexpr std::int64_t kDefaultInterval = 30;
constexpr std::int64_t kDefaultMinutes = 30;
constexpr std::int64_t kDefaultCandidates = 20;

struct scheduleRequest {
  std::vector<std::string> Schedules;
  DateTimeTimeZone StartTime;
  DateTimeTimeZone EndTime;
  std::int64_t AvailabilityViewInterval = 0;
};

struct timeConstraint {
  std::vector<TimeSlot> Timeslots;
};

struct meetingTimesRequest {
  json::List<Attendee> Attendees;
  std::string MeetingDuration;
  std::int64_t MaxCandidates = 0;
  bool ReturnSuggestionReasons = true;
  std::optional<timeConstraint> TimeConstraint;
};

std::string zoneOrUTC(const std::string& zone) { return zone.empty() ? "UTC" : zone; }

void requireAttendee(const std::vector<std::string>& attendees) {
  if (attendees.empty()) throw support::Error("at least one attendee is required");
}

}  // namespace
}  // namespace velmora::graph

namespace velmora::json {

// The specialisations must come after the structs they describe and before the first Do call that
// needs them, hence the break between the two graph namespaces.
template <>
struct Record<graph::scheduleRequest> {
  using S = graph::scheduleRequest;
  static constexpr auto fields =
      std::make_tuple(field("Schedules", "schedules", &S::Schedules), field("StartTime", "startTime", &S::StartTime),
                      field("EndTime", "endTime", &S::EndTime),
                      field("AvailabilityViewInterval", "availabilityViewInterval", &S::AvailabilityViewInterval));
};

template <>
struct Record<graph::timeConstraint> {
  static constexpr auto fields = std::make_tuple(field("Timeslots", "timeslots", &graph::timeConstraint::Timeslots));
};

template <>
struct Record<graph::meetingTimesRequest> {
  using M = graph::meetingTimesRequest;
  // Only TimeConstraint is left out when empty; the other members are written whatever they hold.
  static constexpr auto fields = std::make_tuple(
      field("Attendees", "attendees", &M::Attendees), field("MeetingDuration", "meetingDuration", &M::MeetingDuration),
      field("MaxCandidates", "maxCandidates", &M::MaxCandidates),
      field("ReturnSuggestionReasons", "returnSuggestionReasons", &M::ReturnSuggestionReasons),
      field("TimeConstraint", "timeConstraint", &M::TimeConstraint, kOmitEmpty));
};

}  // namespace velmora::json

namespace velmora::graph {

std::string isoDuration(std::chrono::nanoseconds duration) {
  // Integer division truncates toward zero, as the whole minutes of the real quotient would.
  std::int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
  // Anything under one minute, zero and negative durations included, takes the default: 45 seconds
  // gives PT30M, while 90 seconds gives PT1M.
  if (minutes <= 0) minutes = kDefaultMinutes;
  return "PT" + std::to_string(minutes) + "M";
}

json::List<ScheduleInfo> Calendar::GetSchedule(const std::vector<std::string>& attendees, const std::string& start,
                                             const std::string& end, const std::string& zone,
                                             std::int64_t interval) const {
  requireAttendee(attendees);
  if (attendees.size() > kMaxScheduleAttendees) {
    std::string message = kTooManyAttendees;
    message.replace(message.find("%d"), 2, std::to_string(attendees.size()));
    throw support::Error(message);
  }
  if (start.empty() || end.empty()) throw support::Error("a schedule needs a start and an end");
  const std::string z = zoneOrUTC(zone);
  const scheduleRequest body{attendees, {start, z}, {end, z}, interval > 0 ? interval : kDefaultInterval};
  scheduleResponse answer;
  client_.Do("POST", "/me/calendar/getSchedule", body, answer);
  return std::move(answer.Value);
}

MeetingTimes Calendar::FindMeetingTimes(const std::vector<std::string>& attendees, const std::string& start,
                                      const std::string& end, const std::string& zone,
                                      std::chrono::nanoseconds duration, std::int64_t maxCandidates) const {
  requireAttendee(attendees);
  meetingTimesRequest body;
  for (const auto& address : attendees) body.Attendees.push_back({{"", address}, "required"});
  body.MeetingDuration = isoDuration(duration);
  body.MaxCandidates = maxCandidates > 0 ? maxCandidates : kDefaultCandidates;
  if (!start.empty() && !end.empty()) {
    const std::string z = zoneOrUTC(zone);
    body.TimeConstraint = timeConstraint{{TimeSlot{{start, z}, {end, z}}}};
  }
  MeetingTimes answer;
  client_.Do("POST", "/me/findMeetingTimes", body, answer);
  return answer;
}

}  // namespace velmora::graph
