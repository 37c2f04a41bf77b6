#pragma once
// --help and --version, answered before a program builds anything that needs a display, the
// acquisition application or a socket, so that they work on any terminal.
#include <cstdio>
#include <optional>
#include <string>

namespace vq::platform {

// The version every program of the project reports (the CMake project's version).
const char* ProjectVersion();

// What --version prints: "NAME VERSION" and the licence, one line each.
std::string VersionText(const char* name);

struct ProgramText {
    const char* name = "";  // as typed: "oscilloscope"
    // The --help text; nullptr when the program's own option parser answers --help.
    const char* help = nullptr;
};

// Looks at argv[1..argc-1] up to a "--": the first of --version, --help or -h (the last two only
// with a help text) is answered on out. Returns the exit status then, nullopt when the program
// goes on as it would without this call.
std::optional<int> AnswerStandardOptions(int argc, const char* const* argv, const ProgramText& text,
                                         std::FILE* out);

}  // namespace vq::platform
