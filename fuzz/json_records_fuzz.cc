// Graph answers and the configuration file, read into every record family: no
// input may crash the reader, and what it reads must write back and read again
// to the same text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "config/config.h"
#include "graph/records_batch.h"
#include "graph/records_pages.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "output/print.h"
#include "support/error.h"

namespace {

using namespace velmora;

template <class T>
void roundTrip(std::string_view text) {
  T first;
  try {
    json::decode(text, first);
  } catch (const support::Error&) {
    return;  // refused input is fine; only crashes and wrong round trips are findings
  }
  std::string written;
  try {
    written = json::toJson(first);
  } catch (const support::Error&) {
    return;  // some values cannot be written as JSON (e.g. a non-finite number)
  }
  T second;
  json::decode(written, second);  // what we wrote must read back
  if (json::toJson(second) != written) __builtin_trap();
  std::ostringstream sink;
  for (const char* form : {"text", "table", "json"}) {
    try {
      output::Print(sink, first, form);
    } catch (const support::Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 12) {
    case 0: roundTrip<graph::messagesResponse>(text); break;
    case 1: roundTrip<graph::Message>(text); break;
    case 2: roundTrip<graph::deltaMessagesResponse>(text); break;
    case 3: roundTrip<graph::batchResponseBody<graph::BatchResponse>>(text); break;
    case 4: roundTrip<graph::pageResponse<graph::Event>>(text); break;
    case 5: roundTrip<graph::scheduleResponse>(text); break;
    case 6: roundTrip<graph::MeetingTimes>(text); break;
    case 7: roundTrip<graph::pageResponse<graph::Contact>>(text); break;
    case 8: roundTrip<graph::pageResponse<graph::TodoTask>>(text); break;
    case 9: roundTrip<graph::mailboxSettings>(text); break;
    case 10: roundTrip<config::Config>(text); break;
    default: roundTrip<json::Value>(text); break;
  }
  return 0;
}
