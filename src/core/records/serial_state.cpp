#include "records/serial_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "images/file_io.h"
#include "shell/app.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {

SerialState::~SerialState() { Release(); }

void SerialState::Release() {
    if (lockFd_ >= 0) ::close(lockFd_);  // closing lets go of the lock
    lockFd_ = -1;
}

bool SerialState::Refuse(const std::string& why) {
    error_ = why;
    Release();
    return false;
}

bool SerialState::Open(App& app, const std::string& path) {
    path_ = path;
    if (!app.main.CheckBoxSN.checked()) return Refuse("the project gives no serial numbers (CheckBoxSN is off)");
    return Lock(path) && Apply(app);
}

bool SerialState::Lock(const std::string& path) {
    Release();
    path_ = path;
    // The lock lives beside the file, which is replaced whole on every write; beside the
    // file a link names, as the writes go there, so two runs that reach one file by two
    // names still meet at one lock.
    const std::string lock = FollowSymlinks(path) + ".lock";
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) return Refuse(std::string("cannot open ") + lock + ": " + std::strerror(errno));
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
        return Refuse(errno == EWOULDBLOCK ? "in use by another run" : std::strerror(errno));
    error_.clear();
    return true;
}

bool SerialState::Apply(App& app) {
    std::uint32_t next = app.settings.snValue;
    std::string text, error;
    if (ReadWholeFile(path_, text, error)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        try {
            next = static_cast<std::uint32_t>(StrToInt64(text));
        } catch (const ConvertError& bad) {
            return Refuse(std::string("does not hold a serial number: ") + bad.what());
        }
        // Written back at once: a file that cannot be replaced (its folder read-only) is
        // refused now, not after chips took numbers it cannot remember.
        if (!Store(next)) return Refuse(error_);
    } else if (errno != ENOENT && error.find("No such file") == std::string::npos) {
        return Refuse(error);
    } else if (!Store(next)) {
        return Refuse(error_);
    }
    Show(app, next);
    return true;
}

void SerialState::Show(App& app, std::uint32_t next) {
    MainForm& main = app.main;
    app.settings.snValue = next;
    main.SNEdit1.setText(main.ChkBoxSNDP.checked() ? Printf("%u", next) : Printf("0x%08X", next));
    main.ChkBoxPCSN.setChecked(true);  // the host advances the number for each chip that passes
}

bool SerialState::Store(std::uint32_t next) {
    std::string error;  // ReplaceFile takes an error already there for its own
    if (ReplaceFile(path_, Printf("0x%08X\n", next), error)) return true;
    error_ = error;
    return false;
}

}  // namespace tavrel
