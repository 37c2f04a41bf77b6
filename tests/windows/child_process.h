#pragma once
// A Windows program of this build started as a separate process, killed when the test ends.
#include <windows.h>

#include <string>

namespace vq::test {

// The folder of the running test program: the build puts every program there.
inline std::string ProgramDir() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n < MAX_PATH ? n : 0);
    const auto slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

class CChildProcess {
  public:
    CChildProcess() = default;
    ~CChildProcess() { Kill(); }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // `program` is a file name in ProgramDir(); `args` is appended to the command line.
    bool Start(const std::string& program, const std::string& args) {
        const std::string exe = ProgramDir() + "\\" + program;
        std::string command = "\"" + exe + "\" " + args;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &si, &pi)) {
            return false;
        }
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        return true;
    }

    // The exit code, or STILL_ACTIVE when it is still running after `timeoutMs`.
    DWORD Wait(DWORD timeoutMs) {
        if (m_process == nullptr || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) {
            return STILL_ACTIVE;
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_process, &code);
        return code;
    }

    // Ends it at once, as a crash would: nothing of its own runs on the way out.
    void Kill() {
        if (m_process != nullptr) {
            TerminateProcess(m_process, 9);
            WaitForSingleObject(m_process, 10000);
            CloseHandle(m_process);
            m_process = nullptr;
        }
    }

  private:
    HANDLE m_process = nullptr;
};

}  // namespace vq::test
