/*
 * Wires a station together: each platform port's data, errors and hangups reach the engine's
 * handlers under its channel number, bar changes reach the reports, and reply handlers are entered
 * by state.
 */
#include "engine/station.h"

#include "engine/firmware_upgrade.h"
#include "engine/operations.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"

namespace tavrel {

Station::Station(Platform& p) : platform(p), panel(p.clock) {
    for (int i = 0; i < kChannelCount; ++i) {
        barRelays_[i].bind(*this, i);
        channels[i].bar.setWatcher(&barRelays_[i]);
        portEvents_[i].bind(*this, i);
    }
    // The loop above has bound every event forwarder first; one that got an event unbound would
    // call through a null station.
    BindChannelPorts();
    replyHandlers[kStateFirmwareUpgrade] = FirmwareBlockReplied;
    RegisterOperationHandlers(replyHandlers);
}

void Station::BindChannelPorts() {
    for (int i = 0; i < kChannelCount; ++i) {
        ProgrammerChannel& channel = channels[i];
        channel.port = platform.ports[i];
        if (channel.port) channel.port->setListener(&portEvents_[i]);
    }
}

void Station::PortEvents::onPortData(const std::uint8_t* bytes, std::size_t count) {
    ReceivePortData(*station_, channel_, bytes, count);
}

void Station::PortEvents::onPortError(int errorMask) { HandleLineError(*station_, channel_, errorMask); }

void Station::PortEvents::onPortHangup() { HandleHangup(*station_, channel_); }

}  // namespace tavrel
