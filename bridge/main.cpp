// hestral-bridge: the acquisition's stream over ZeroMQ (see docs/network.md).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "bridge/bridge.h"

namespace {

// 0 means that no stop signal has come; otherwise it holds the signal's number.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Does nothing but a lock-free store, which is allowed in a signal handler.
void OnStopSignal(int signal) {
    g_stopSignal.store(signal);
}

}  // namespace

int main(int argc, char** argv) {
    vq::bridge::BridgeOptions options;
    std::string message;
    switch (vq::bridge::ParseBridgeArgs(argc, argv, &options, &message)) {
        case vq::bridge::BridgeParse::ExitSuccess:
            std::fputs(message.c_str(), stdout);
            return 0;
        case vq::bridge::BridgeParse::ExitFailure:
            std::fprintf(stderr, "hestral-bridge: %s", message.c_str());
            return 1;
        case vq::bridge::BridgeParse::Run:
            break;
    }
    // sa_flags stays 0, without SA_RESTART, so a blocking system call may return with EINTR
    // instead of being restarted.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a closed pipe then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return vq::bridge::RunBridge(options, g_stopSignal, stdout, stderr);
}
