/*
 * Turns the forwarder's and pool's counts into the lines an outage shows, and stays silent when
 * there is nothing new to say. Lost opens an outage, Changed restates its costs or closes it, and
 * Back closes it; both ways of closing go through End. The object has no lock of its own, so its
 * calls must not overlap.
 */
#include "records/line_outage.h"

namespace tavrel {
namespace {

std::string Counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

std::string LineOutage::Text(const LineCosts& costs) {
    std::string text = "Line database unreachable: " + Counted(costs.rowsWaiting, " row waiting", " rows waiting");
    if (costs.numbersLeft)
        text += ", " + Counted(static_cast<std::int64_t>(*costs.numbersLeft), " serial number left", " serial numbers left");
    return text;
}

std::optional<std::string> LineOutage::Lost(const LineCosts& costs, const std::string& why) {
    // A repeated failure within one outage is treated as a change of costs, so retries with the
    // same counts say nothing and the new reason is dropped.
    if (active_) return Changed(costs);
    active_ = true;
    costs_ = costs;
    status_ = Text(costs);
    return why.empty() ? status_ : status_ + " (" + why + ")";
}

std::optional<std::string> LineOutage::Changed(const LineCosts& costs) {
    if (!active_) return std::nullopt;
    if (costs.sent > costs_.sent) return End(costs.sent - costs_.sent);
    if (costs.rowsWaiting == costs_.rowsWaiting && costs.numbersLeft == costs_.numbersLeft) return std::nullopt;
    // The old sent total is kept as the baseline: an outage begun at 100 and ended at 107 reports
    // 7 rows sent, however often the costs changed between.
    costs_ = {costs.rowsWaiting, costs.numbersLeft, costs_.sent};
    status_ = Text(costs);
    return status_;
}

std::optional<std::string> LineOutage::Back(const LineCosts& costs) {
    if (!active_) return std::nullopt;
    return End(costs.sent - costs_.sent);
}

std::string LineOutage::End(std::int64_t sent) {
    active_ = false;
    status_.clear();
    if (sent == 0) return std::string("Line database reachable again");
    return "Line database reachable again: " + Counted(sent, " row sent", " rows sent");
}

}  // namespace tavrel
