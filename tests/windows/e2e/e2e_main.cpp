// Entry point of the end-to-end tests on Windows: as on Linux, an IPC scope per test process
// (the simulator and the oscilloscope it starts inherit it, and the pipe's name carries it),
// the offscreen platform for the programs, and a private temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

void SetVariable(const std::string& name, const std::string& value) {
    // _putenv keeps the pointer: the strings live as long as the process.
    static std::string storage[8];
    static int used = 0;
    storage[used] = name + "=" + value;
    _putenv(storage[used].c_str());
    ++used;
}

}  // namespace

int main(int argc, char** argv) {
    SetVariable("VQ_IPC_SCOPE",
                "w" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId())));
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        SetVariable("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    const QGuiApplication app(argc, argv);
    const QTemporaryDir tmp(QDir::tempPath() + "/vqtest-XXXXXX");
    SetVariable("VQ_TEST_TMP", tmp.path().toStdString());
    if (std::getenv("VQ_BUILD_DIR") == nullptr) {
        SetVariable("VQ_BUILD_DIR", VQ_BUILD_DIR);
    }
    return RUN_ALL_TESTS();
}
