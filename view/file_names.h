#pragma once
// The name a save dialog offers: the program, the channels on the traces, the date and time,
// and what the file holds, e.g. "oscilloscope_ch1_ch5_2027-01-03_14-38-05_sweep.csv". No
// character that a file system refuses (the time has no colons).
#include <QDateTime>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq::view {

// `what` may be empty (a configuration file); `suffix` has no dot.
std::string SuggestedFileName(const std::vector<std::uint32_t>& channels, std::string_view what,
                              std::string_view suffix, const QDateTime& when);

}  // namespace vq::view
