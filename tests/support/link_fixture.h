#pragma once
// A started application whose channels talk to fake ports: searching them, answering them
// and loading a firmware file.

#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "codec/firmware_file.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"
#include "firmware_files.h"
#include "wire.h"

namespace tavrel::testing {

class Link : public AppFixture {
protected:
    Bytes Sent(int ch) const { return fakes.ports[ch].written; }
    void Reply(int ch, const Bytes& frame) {
        const Bytes wire = Wire(frame);
        ReceivePortData(*app, ch, wire.data(), wire.size());
    }
    void Search(std::vector<std::string> ports) {
        fakes.portLister.ports = std::move(ports);
        app->state.channelCount = 8;
        SearchProgrammers(*app);
    }
    void LoadFirmware(const std::string& version, std::uint16_t endAddress = 0x17FF) {
        ASSERT_TRUE(ParseFirmwareFile(FirmwareFile(version, endAddress, FirmwareBody(4096)), app->firmware));
        app->state.firmwareFileValid = true;
    }
};

}  // namespace tavrel::testing
