/*
 * Finds the build tree and the temporary folder: an environment variable, when set, wins over the
 * compiled-in path or the system's temporary folder.
 */
#include "support/test_env.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

namespace vq::test {

std::string BuildDir() {
    const char* dir = std::getenv("VQ_BUILD_DIR");
    return dir != nullptr ? dir : VQ_BUILD_DIR;
}

std::string ExecutablePath(const std::string& relative) {
    return BuildDir() + "/" + relative;
}

std::string TempDir() {
    const char* dir = std::getenv("VQ_TEST_TMP");
    return dir != nullptr ? dir : QDir::tempPath().toStdString();
}

}  // namespace vq::test
