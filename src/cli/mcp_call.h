#pragma once
// What a tool call may ask of the protocol around it, whichever transport and
// protocol revision carry it: to be stopped, to report how far it has come, and
// to ask the user before it changes the mailbox.

#include <cstdint>
#include <optional>
#include <string>

#include "support/cancel.h"

namespace velmora::cli {

class McpCall {
 public:
  virtual ~McpCall() = default;

  // Cancelled when the client cancels this call or the session ends; long work
  // stops at its next safe point (between batches, between files).
  virtual support::Context& context() = 0;

  // Tells the client how far the work has come when it asked to be told (a
  // progress token); does nothing otherwise. total is absent when unknown.
  virtual void progress(double done, std::optional<double> total, const std::string& message) = 0;

  // Asks the user to confirm the summary: true when accepted, false when
  // declined or cancelled, nullopt when this client cannot be asked (it
  // declared no elicitation). May block until the user answers, or, in a
  // revision where the server cannot wait, end the call with a request for
  // input that the client answers by retrying it.
  virtual std::optional<bool> confirm(const std::string& summary) = 0;
};

}  // namespace velmora::cli
