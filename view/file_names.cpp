/*
 * Every optional part brings its own leading underscore, so no channels and an empty `what` leave
 * no doubled or trailing separator: "oscilloscope_2027-01-03_14-38-05.csv" has just the time and
 * the suffix.
 */
#include "view/file_names.h"

namespace vq::view {

std::string SuggestedFileName(const std::vector<std::uint32_t>& channels, std::string_view what,
                              std::string_view suffix, const QDateTime& when) {
    std::string name = "oscilloscope";
    for (const std::uint32_t c : channels) {
        name += "_ch" + std::to_string(c);
    }
    name += '_';
    name += when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")).toStdString();
    if (!what.empty()) {
        name += '_';
        name += what;
    }
    name += '.';
    name += suffix;
    return name;
}

}  // namespace vq::view
