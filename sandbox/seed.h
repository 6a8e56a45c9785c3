#pragma once
// The sandbox's starting mailbox, the same for the same anchor time: the
// demo user Dana Whitfield of Larkspur Labs with a few hundred messages over
// the last weeks, a calendar over the two weeks around the anchor, contacts,
// To Do lists and automatic-reply settings.

#include "sandbox/store.h"

namespace velmora::sandbox {

// The demo user's sign-in name.
inline constexpr const char* kDemoUser = "dana.whitfield@larkspur.example";

// Fills an empty mailbox; anchor is the moment the seeded mailbox treats as now.
void seedMailbox(Mailbox& box, Seconds anchor);

}  // namespace velmora::sandbox
