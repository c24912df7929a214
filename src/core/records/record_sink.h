#pragma once
// Where a station's chip rows go: the CSV record, JSON lines, a line's database. Each sink
// is small and replaceable; the record follower writes every row to each of them.

#include <string>

namespace tavrel {

struct ChipResult;

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // The whole row, or none of it and false; error() says why.
    virtual bool Append(const ChipResult& row) = 0;
    virtual const std::string& error() const = 0;
};

}  // namespace tavrel
