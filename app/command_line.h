#pragma once
// The oscilloscope's own command line: --help and --version, answered before the QApplication
// exists, so that they need no display. Everything else goes to Qt as before.
#include <optional>

namespace vq::app {

// The exit status when the command line was answered, nullopt when the program starts.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv);

}  // namespace vq::app
