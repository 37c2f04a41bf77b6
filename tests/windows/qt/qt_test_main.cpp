// Entry point of the Windows tests with Qt Core: an IPC scope per process, as in the tests
// without Qt, and a QCoreApplication.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    static std::string assignment =
        "VQ_IPC_SCOPE=w" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId()));
    _putenv(assignment.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    const QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
