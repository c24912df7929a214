#pragma once

namespace tavrel {

class Station;

// Every 10 ms: time-driven gauges move on, busy channels' reply allowances count down,
// and a channel whose allowance runs out ends its step with a time-out message.
void Timer1Timer(Station& station);

}  // namespace tavrel
