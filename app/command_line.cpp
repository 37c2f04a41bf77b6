/*
 * Answers the standard options by passing the arguments, the program's name and a fixed help text
 * to the platform's shared option code, which prints to stdout; its result goes back to the caller
 * unchanged.
 */
#include "app/command_line.h"

#include <cstdio>

#include "platform/standard_options.h"

namespace vq::app {
namespace {

// Adjacent literals join into one string, so each line carries its own newline; a line without one
// would run into the next.
constexpr const char* kHelp =
    "usage: oscilloscope [--help] [--version] [Qt options, e.g. -platform offscreen]\n"
    "Shows the acquisition application's 30 kS/s stream on two traces. Start the acquisition\n"
    "application (or hestral-sim, which simulates it) first, as the same user: the oscilloscope\n"
    "attaches to its shared memory and ends when it stops.\n"
    "\n"
    "  -h, --help     shows this help\n"
    "  --version      shows the version\n"
    "\n"
    "Files:\n"
    "  ~/.config/Veltrane/Oscilloscope.conf    window placement, the neural views, the audio\n"
    "                                          monitor; Remote/Enabled=true offers the remote\n"
    "                                          interface that oscilloscope-ctl calls\n"
    "  ~/.config/Veltrane/GlobalSettings.conf  CartType=Research opens the channel settings\n"
    "  *.ocf                                   configuration files (File > Open, File > Save)\n"
    "\n"
    "See also: oscilloscope-ctl(1), hestral-sim(1), the remote interface in remote.md\n"
    "(installed with the documentation).\n";

}  // namespace

// Works on the raw arguments and touches no Qt object, which is what lets it run before the
// application object is made.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv) {
    return platform::AnswerStandardOptions(argc, argv, {"oscilloscope", kHelp}, stdout);
}

}  // namespace vq::app
