#include "qt_serial_port.h"

#include <poll.h>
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

// A programmer at 1,000,000 baud drains a block command in under 50 ms; a driver that takes
// no byte for a whole second is stuck, not busy.
constexpr int kStalledWriteMs = 1000;

// The device a name stands for: a /dev/serial/by-id link and its ttyUSB device are one
// port, and Qt's lock file is named after the path it is given.
std::string ResolvedDevice(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A pseudo-terminal's slave (majors 136-143) and a USB modem-class device (ttyACM, major
// 166) move bytes at USB or memory speed whatever their baud rate: replies on them take no
// wire time we could hold them to. A UART behind an adapter (ttyUSB, ttyS) does.
bool MovesWithoutWireTime(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned deviceMajor = major(status.st_rdev);
    return (deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 166;
}

}  // namespace

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::deliverData);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::handleError);
    connect(&port_, &QSerialPort::bytesWritten, this, &QtSerialPort::watchQueuedBytes);
    stalledWrite_.setSingleShot(true);
    stalledWrite_.setInterval(kStalledWriteMs);
    connect(&stalledWrite_, &QTimer::timeout, this, &QtSerialPort::giveUpStalledWrite);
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
    devicePath_ = ResolvedDevice(portName);
    port_.setPortName(QString::fromStdString(devicePath_));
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
    timedByWire_ = !MovesWithoutWireTime(static_cast<int>(port_.handle()));
    port_.clear();  // drop whatever the line held before we owned it
    return true;
}

void QtSerialPort::close() {
    stalledWrite_.stop();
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
    // What the driver could not take yet goes out as it takes more; watched for a stall.
    if (port_.isOpen() && port_.bytesToWrite() > 0 && !stalledWrite_.isActive()) stalledWrite_.start();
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

// Qt reports a vanished device (USB unplugged, a closed pseudo-terminal: EIO) and a full
// transmit buffer (EAGAIN) alike as a resource error. Only the line itself tells them
// apart: a hang-up shows as POLLHUP on the handle, or the device node is gone.
bool QtSerialPort::HungUp() const {
    pollfd line{static_cast<int>(port_.handle()), 0, 0};
    if (line.fd >= 0 && ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLNVAL)) != 0) return true;
    struct stat node {};
    return ::stat(devicePath_.c_str(), &node) != 0;
}

// Told while still open, so the channel sees a programmer that was there go away; closed
// at once, which also ends the flood of errors a dropped line raises.
void QtSerialPort::reportHangup() {
    if (listener_) listener_->onPortHangup();
    close();
}

void QtSerialPort::handleError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || !port_.isOpen()) return;
    const bool lineTrouble = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (lineTrouble && HungUp()) return reportHangup();
    const std::string text = port_.errorString().toStdString();
    port_.clearError();
    if (error == QSerialPort::ResourceError && port_.bytesToWrite() > 0) {
        // The driver's buffer is full: Qt keeps the rest queued and writes it as the line
        // takes more, so the frame still goes out whole. Only a stall fails it, timed from
        // the last byte the driver took, not from this write.
        if (!stalledWrite_.isActive()) stalledWrite_.start();
        return;
    }
    // A failed write or an unknown error: the core ends a running step with this text.
    lastError_ = text;
    if (listener_) listener_->onPortError(static_cast<int>(error));
}

// Each time the driver takes bytes the allowance starts again; nothing queued, no watch.
void QtSerialPort::watchQueuedBytes() {
    if (port_.isOpen() && port_.bytesToWrite() > 0) stalledWrite_.start();
    else stalledWrite_.stop();
}

// Nothing went out for the whole allowance: the queued bytes are dropped, so no part of
// a frame reaches the programmer after its step has failed, and the write is reported.
void QtSerialPort::giveUpStalledWrite() {
    if (!port_.isOpen() || port_.bytesToWrite() == 0) return;
    if (HungUp()) return reportHangup();
    lastError_ = "write stalled: the port took no byte for " + std::to_string(stalledWrite_.interval()) +
                 " ms (transmit buffer full)";
    port_.clear(QSerialPort::Output);
    port_.clearError();
    if (listener_) listener_->onPortError(static_cast<int>(QSerialPort::WriteError));
}

}  // namespace tavrel::qtio
