#pragma once
// A programmer port on Qt SerialPort: 1,000,000 baud, 8 data bits, no parity, 2 stop bits,
// no flow control; its events arrive on the thread that runs the event loop.

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include "platform.h"
#include "serial_line_setup.h"

namespace tavrel::qtio {

class QtSerialPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    bool open(const std::string& portName) override;
    void close() override;
    bool isOpen() const override;
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    std::string lastError() const override { return lastError_; }
    void setListener(SerialPortListener* listener) override { listener_ = listener; }
    bool timedByWire() const override { return timedByWire_; }
    // What the driver took of the line setup when the port was last opened.
    LineSetup lineSetup() const { return lineSetup_; }
    // How long queued bytes may wait for the driver to take any of them before the write
    // is given up as failed. A full transmit buffer is no hang-up: it waits this long.
    void setStalledWriteLimit(int milliseconds) { stalledWrite_.setInterval(milliseconds); }

private:
    std::string WhyOpenFailed(const std::string& portName) const;
    void deliverData();
    void handleError(QSerialPort::SerialPortError error);
    bool HungUp() const;
    void reportHangup();
    void watchQueuedBytes();
    void giveUpStalledWrite();

    QSerialPort port_;
    std::string devicePath_;  // the device opened, as resolved
    SerialPortListener* listener_ = nullptr;
    std::string lastError_;
    LineSetup lineSetup_;
    QTimer stalledWrite_;
    bool timedByWire_ = false;
};

}  // namespace tavrel::qtio
