#include "qt_serial_port.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/device_port_lister.h"
#include "serial_line_setup.h"

namespace tavrel::qtio {
namespace {

// The device a name stands for: a /dev/serial/by-id link and its ttyUSB device are one
// port, and Qt's lock file is named after the path it is given.
std::string ResolvedDevice(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A pseudo-terminal's slave (majors 136-143) moves bytes at memory speed whatever its
// baud rate: replies on it take no wire time.
bool IsPseudoTerminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned deviceMajor = major(status.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

}  // namespace

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::deliverData);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::handleError);
}

std::string QtSerialPort::WhyOpenFailed(const std::string& portName) const {
    if (const std::string holder = PortHolder(portName); !holder.empty()) return "held by another program: " + holder;
    // Busy without a lock file: another program opened it exclusively (a modem manager
    // probing a new port does).
    if (port_.errorString() != QString::fromLocal8Bit(std::strerror(EBUSY))) return port_.errorString().toStdString();
    const std::string programs = ProgramsWithPortOpen(portName);
    return "held open exclusively by another program" +
           (programs.empty() ? std::string(" (not one this user may see)") : ": open in " + programs);
}

bool QtSerialPort::open(const std::string& portName) {
    if (port_.isOpen()) port_.close();
    // Opened, and so locked, under the device's own name: two runs that name one box
    // differently still meet at one lock.
    port_.setPortName(QString::fromStdString(ResolvedDevice(portName)));
    port_.setBaudRate(1000000);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::TwoStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        lastError_ = WhyOpenFailed(portName);
        return false;
    }
    lastError_.clear();
    // Asked of the driver directly: a refusal (a pseudo-terminal has no modem lines) is
    // no line error and must not reach the port's error signal.
    lineSetup_ = SetUpProgrammerLine(static_cast<int>(port_.handle()));
    timedByWire_ = !IsPseudoTerminal(static_cast<int>(port_.handle()));
    port_.clear();  // drop whatever the line held before we owned it
    return true;
}

void QtSerialPort::close() {
    if (port_.isOpen()) port_.close();
}

bool QtSerialPort::isOpen() const { return port_.isOpen(); }

bool QtSerialPort::write(const std::uint8_t* bytes, std::size_t count) {
    if (!port_.isOpen() || count == 0) return false;
    const bool queued = port_.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count)) ==
                        static_cast<qint64>(count);
    // Hand the command to the driver now rather than on the next pass of the event loop:
    // the programmer waits for it, and the extra wake-up would cost as much as the write.
    if (queued) port_.flush();
    return queued;
}

void QtSerialPort::deliverData() {
    std::uint8_t chunk[4096];
    while (port_.bytesAvailable() > 0) {
        const qint64 n = port_.read(reinterpret_cast<char*>(chunk), sizeof chunk);
        if (n <= 0) break;
        if (listener_) listener_->onPortData(chunk, static_cast<std::size_t>(n));
    }
}

// A vanished device (USB unplugged, a closed pseudo-terminal) shows as a resource or
// read error and then floods errorOccurred; close at once and report one hang-up.
void QtSerialPort::handleError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || !port_.isOpen()) return;
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        // Told while still open, so the channel sees a programmer that was there go away;
        // closed either way, which also ends the flood of errors that follows.
        if (listener_) listener_->onPortHangup();
        if (port_.isOpen()) port_.close();
        return;
    }
    // A failed write or an unknown error: the core ends a running step with this text.
    lastError_ = port_.errorString().toStdString();
    port_.clearError();
    if (listener_) listener_->onPortError(static_cast<int>(error));
}

}  // namespace tavrel::qtio
