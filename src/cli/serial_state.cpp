/*
 * Claims a serial-number file for one run and loads its number into the settings and the form.
 * Open sets the path that Store writes to, so it comes first. The lock it takes is held by the
 * open descriptor until the object is destroyed, and that same descriptor is what open() reports
 * on.
 */
#include "serial_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "images/file_io.h"
#include "shell/app.h"
#include "shell/integer_text.h"
#include "shell/text_format.h"

namespace tavrel::cli {

SerialState::~SerialState() {
    if (lockFd_ >= 0) ::close(lockFd_);  // closing lets go of the lock
}

bool SerialState::Open(App& app, const std::string& path) {
    path_ = path;
    // Resets the descriptor as well, so after a refusal open() is false and the destructor does
    // not close it a second time.
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "tavrel200-cli: serial state \"%s\": %s\n", path.c_str(), why.c_str());
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        return false;
    };
    MainForm& main = app.main;
    if (!main.CheckBoxSN.checked()) return refuse("the project gives no serial numbers (CheckBoxSN is off)");
    // The lock lives beside the file, which is replaced whole on every write.
    const std::string lock = path + ".lock";
    // A lock on the file itself would stay with the replaced inode, and a second run could then
    // lock the new one.
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) return refuse(std::string("cannot open ") + lock + ": " + std::strerror(errno));
    // Non-blocking, so a second run is refused at once instead of waiting for the first to end.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? "in use by another run" : std::strerror(errno));

    // The project's start value counts only when the file does not exist yet; a number read from
    // the file overrides it.
    std::uint32_t next = app.settings.snValue;
    std::string text, error;
    if (ReadWholeFile(path, text, error)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        try {
            next = static_cast<std::uint32_t>(StrToInt64(text));
        } catch (const ConvertError& bad) {
            return refuse(std::string("does not hold a serial number: ") + bad.what());
        }
    } else if (errno != ENOENT && error.find("No such file") == std::string::npos) {
        return refuse(error);
    } else if (!Store(next)) {
        return refuse(error_);
    }
    app.settings.snValue = next;
    // The form shows the number in its chosen base: 42 reads "42" with ChkBoxSNDP checked,
    // otherwise "0x0000002A".
    main.SNEdit1.setText(main.ChkBoxSNDP.checked() ? Printf("%u", next) : Printf("0x%08X", next));
    main.ChkBoxPCSN.setChecked(true);  // the host advances the number for each chip that passes
    return true;
}

bool SerialState::Store(std::uint32_t next) {
    return ReplaceFile(path_, Printf("0x%08X\n", next), error_);
}

}  // namespace tavrel::cli
