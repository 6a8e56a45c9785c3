#pragma once
// Durations written as Go writes them: "1h30m", "1.5h", "300ms", "-5s".

#include <chrono>
#include <string>
#include <string_view>

namespace velmora::support {

// Reads a signed sequence of decimal numbers, each with an optional fraction and a
// unit (ns, us, µs, μs, ms, s, m, h), or a bare "0"; throws Error with Go's texts
// ("time: invalid duration \"x\"", "time: missing unit in duration \"1\"", ...).
std::chrono::nanoseconds parseDuration(std::string_view text);

// The shortest Go form: "1h30m0s", "1.5s", "300ms", "2µs", "0s", "-5s".
std::string formatDuration(std::chrono::nanoseconds duration);

// The same form for whole seconds, of any size: "1h0m0s", "1m30s", "5s", "-5s",
// "27777777h46m39s".
std::string formatSeconds(std::chrono::seconds duration);

}  // namespace velmora::support
