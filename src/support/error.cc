/*
 * Builds errors and copies a wrapped cause to the heap, so it outlives the caught exception it
 * came from.
 */
#include "support/error.h"

#include <utility>

namespace velmora::support {

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(const std::string& prefix, const Error& cause)
    : message_(prefix + cause.message()), cause_(cause.clone()) {}

std::shared_ptr<const Error> Error::clone() const { return std::make_shared<Error>(*this); }

}  // namespace velmora::support
