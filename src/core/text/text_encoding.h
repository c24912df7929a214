#pragma once
#include <string>

namespace tavrel {

// Texts live as UTF-8 in memory; log files and binary files carry them in GBK, the code
// page the programmers' operators read them in. A character GBK lacks becomes '?'.
std::string Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const std::string& gbk);

}  // namespace tavrel
