#pragma once
// The one error type of the program: a message and, when wrapped, the cause it
// wraps. Failures travel by exception; a layer that adds context wraps once.

#include <exception>
#include <memory>
#include <string>

namespace velmora::support {

class Error : public std::exception {
 public:
  // A failure with a fixed message and no cause.
  explicit Error(std::string message);
  // Wraps cause: the message is prefix followed by the cause's message, and the
  // cause (with its dynamic type) stays reachable through cause() and find().
  Error(const std::string& prefix, const Error& cause);
  ~Error() override = default;
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // The wrapped error, or nullptr when this error wraps nothing.
  const Error* cause() const noexcept { return cause_.get(); }
  // A heap copy that keeps the dynamic type; derived errors override it.
  virtual std::shared_ptr<const Error> clone() const;

  // This error or the first error in its cause chain of type E, or nullptr.
  template <class E>
  const E* find() const noexcept {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (const E* found = dynamic_cast<const E*>(e)) return found;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace velmora::support
