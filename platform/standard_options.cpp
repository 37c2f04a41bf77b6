/*
 * Answers the version and help options on behalf of a program. The arguments are scanned in order
 * and the first match decides: its text goes to the given stream and 0 is returned, while an empty
 * optional means nothing was answered.
 */
#include "platform/standard_options.h"

#include <cstring>

#ifndef VQ_PROJECT_VERSION
#error "VQ_PROJECT_VERSION is set by the build"
#endif

namespace vq::platform {

const char* ProjectVersion() {
    return VQ_PROJECT_VERSION;
}

std::string VersionText(const char* name) {
    return std::string(name) + " " + ProjectVersion() +
           "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::optional<int> AnswerStandardOptions(int argc, const char* const* argv, const ProgramText& text,
                                         std::FILE* out) {
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        // Whatever follows "--" is an operand, so "-- --version" prints nothing here.
        if (std::strcmp(arg, "--") == 0) {
            break;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fputs(VersionText(text.name).c_str(), out);
            return 0;
        }
        // Without a help text, --help and -h are passed over and the scan goes on.
        if (text.help != nullptr &&
            (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            std::fputs(text.help, out);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace vq::platform
