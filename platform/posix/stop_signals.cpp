#include "platform/stop_signals.h"

#include <csignal>

namespace vq::platform {
namespace {

std::atomic<int>* g_stopRequest = nullptr;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int signal) {
    g_stopRequest->store(signal);
}

}  // namespace

int RunStoppable(std::atomic<int>* stopRequest, const std::function<int()>& body) {
    g_stopRequest = stopRequest;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Past a file size limit (ulimit -f) a shared object's sizing fails with an error the
    // program reports and cleans up after, instead of the signal ending it with the objects
    // made so far left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    return body();
}

}  // namespace vq::platform
