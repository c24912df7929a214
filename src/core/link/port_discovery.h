#pragma once

namespace tavrel {

class App;

// Refills ComboBoxCOM with the programmer ports, sorted in plain text order.
void ListProgrammerPorts(App& app);
// Binds the listed ports to the channels, opens them and sends the handshake.
void SearchProgrammers(App& app);

}  // namespace tavrel
