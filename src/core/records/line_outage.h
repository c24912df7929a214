#pragma once
// What an outage of the line's server costs the station, as the panel and the station
// view say it: "Line database unreachable: 41 rows waiting, 12 serial numbers left" (the
// numbers only with a pool), said when it begins (with why) and again whenever a row
// comes to wait or a number is spent; "Line database reachable again: N sent" when the
// rows have gone. Either worker's failure to reach the server begins it; the rows having
// gone, or the pool's next answer with no row waiting, ends it.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

struct LineCosts {
    std::int64_t rowsWaiting = 0;
    std::optional<std::uint64_t> numbersLeft;  // with a pool: numbers the station holds
    std::int64_t sent = 0;                     // rows the forwarder has sent in all
};

class LineOutage {
public:
    // A worker could not reach the server: the line to say when this begins an outage.
    std::optional<std::string> Lost(const LineCosts& costs, const std::string& why);
    // A row came to wait or a number was spent: the line to say when the costs changed
    // during an outage, or its end when rows were sent since it began (the pool's worker
    // began it, and the forwarder reaches the server).
    std::optional<std::string> Changed(const LineCosts& costs);
    // The server answered again: the line to say when this ends an outage, with the rows
    // sent since it began.
    std::optional<std::string> Back(const LineCosts& costs);
    // Another database chosen: the outage is no longer this station's to say.
    void Forget() { *this = LineOutage(); }
    bool active() const { return active_; }
    // What the station view's status line shows: the last line said while the outage lasts.
    const std::string& status() const { return status_; }

private:
    static std::string Text(const LineCosts& costs);
    std::string End(std::int64_t sent);

    bool active_ = false;
    LineCosts costs_;  // as last said; `sent` as when the outage began
    std::string status_;
};

}  // namespace tavrel
