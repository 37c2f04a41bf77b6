// The tests' helpers on Windows: the programs are <build>/bin/<name>.exe, beside Qt's DLLs.
#include "support/test_env.h"

#include <QDir>

#include <cstdlib>

namespace vq::test {

std::string BuildDir() {
    const char* dir = std::getenv("VQ_BUILD_DIR");
    return dir != nullptr ? dir : VQ_BUILD_DIR;
}

std::string ExecutablePath(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return BuildDir() + "/bin/" + name + ".exe";
}

std::string TempDir() {
    const char* dir = std::getenv("VQ_TEST_TMP");
    return dir != nullptr ? dir : QDir::tempPath().toStdString();
}

}  // namespace vq::test
