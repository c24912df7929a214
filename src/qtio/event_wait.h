#pragma once
// Runs the event loop of a program without a window of its own until a condition holds.

#include <functional>

namespace tavrel::qtio {

// Handles events as they come, sleeping in between, until done() or the time is up;
// returns done(). The condition is looked at after every batch of events and at least
// every 50 milliseconds.
bool RunEventsUntil(const std::function<bool()>& done, int milliseconds);

}  // namespace tavrel::qtio
