#pragma once
// A console program asked to stop (Ctrl+C, a termination request) records the request in
// `stopRequest` and goes on: it ends itself at its next check, cleaning up what it published.
// POSIX: SIGINT and SIGTERM (the number is the signal's); Windows: Ctrl+C and Ctrl+Break as
// SIGINT, the console closing, logoff, shutdown and a request to close (WM_CLOSE) as SIGTERM.
#include <atomic>

namespace vq::platform {

void StopOnRequest(std::atomic<int>* stopRequest);

}  // namespace vq::platform
