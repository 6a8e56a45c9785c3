#pragma once
// Upload sessions for a draft's large attachments: Graph's createUploadSession
// (a route of the Graph router), and the pre-authorised upload URL it hands
// out, served on another origin, which takes the file's bytes in ranges.

#include <cstdint>
#include <string>

#include "sandbox/http.h"
#include "sandbox/store.h"
#include "sandbox/times.h"

namespace velmora::sandbox {

// The largest attachment an upload session takes (150 MB, counted as 150 MiB).
inline constexpr std::uint64_t kLargestUpload = 150ull * 1024 * 1024;
// Every range but the last is a multiple of this many bytes (320 KiB).
inline constexpr std::uint64_t kRangeMultiple = 320 * 1024;
// The largest request body Graph and the upload origin accept (4 MB).
inline constexpr std::uint64_t kLargestRequest = 4 * 1024 * 1024;

// The regular expression of an upload URL's path on the upload origin; its one
// group is the session's ID.
inline constexpr const char* kUploadPathPattern =
    R"(/api/v2\.0/Users\('[^/]*'\)/Messages\('[^/]*'\)/AttachmentSessions\('([^'/]+)'\))";

// Answers one request to the upload origin for the session named sessionId:
// PUT takes the next range (Content-Range "bytes first-last/size", ranges in
// order, every one but the last a multiple of kRangeMultiple, the body exactly
// the range), 200 with the next expected range until the last, which makes the
// attachment and answers 201; DELETE ends the session. The URL's authtoken must
// match, and a request carrying Authorization is refused: the URL is its own
// credential.
Response uploadRequest(Mailbox& box, const Request& request, const std::string& sessionId, Seconds now);

}  // namespace velmora::sandbox
