#include "engine/station.h"

namespace tavrel {

Station::Station(Platform& p) : platform(p), panel(p.clock) {
    for (int i = 0; i < kChannelCount; ++i) {
        barRelays_[i].bind(*this, i);
        channels[i].bar.setWatcher(&barRelays_[i]);
    }
}

}  // namespace tavrel
