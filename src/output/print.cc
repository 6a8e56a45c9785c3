#include "output/print.h"

namespace velmora::output {

void PrintError(std::ostream& os, std::string_view message, const support::Error* cause) {
  const ErrorObject object{
      .detail = cause != nullptr ? cause->message() : std::string(),
      .error = std::string(message),
  };
  os << json::toIndentedJson(object, 2) << '\n';
  os.flush();
}

void PrintError(std::string_view message, const support::Error* cause) { PrintError(std::cerr, message, cause); }

}  // namespace velmora::output
