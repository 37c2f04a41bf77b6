#pragma once
// Helpers shared by the tests.
#include <string>

namespace vq::test {

// Folder of the build tree (executables of the project live below it).
std::string BuildDir();
// Path of a project executable, for example "sim/hestral-sim".
std::string ExecutablePath(const std::string& relative);
// This process's private temporary folder (removed at exit).
std::string TempDir();

}  // namespace vq::test
