#pragma once

namespace tavrel {

class Station;

// The 10 ms supervision (the window's Timer1, the command line's own timer): time-driven
// gauges move on, busy channels' reply allowances count down, and a channel whose
// allowance runs out ends its step with a time-out message.
void SuperviseChannels(Station& station);

}  // namespace tavrel
