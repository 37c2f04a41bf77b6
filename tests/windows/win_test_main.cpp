// Entry point of the Windows tests: every test process gets its own IPC scope, so that tests
// under Wine (or on a real PC) run in parallel without meeting each other or a running
// acquisition application. Child processes inherit it with the environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // _putenv sets the C runtime's copy and the process environment that children inherit;
    // the string must outlive the process's use of it.
    static std::string assignment =
        "VQ_IPC_SCOPE=w" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId()));
    _putenv(assignment.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
