#pragma once
// A console program asked to stop (Ctrl+C, a termination request) records the request in
// `stopRequest` and goes on: it ends itself at its next check, cleaning up what it published.
// POSIX: SIGINT and SIGTERM (the number is the signal's); Windows: Ctrl+C and Ctrl+Break as
// SIGINT; the console closing, logoff, shutdown and a request to close (WM_CLOSE, to a window
// or to the main thread: taskkill, a parent's QProcess::terminate) as SIGTERM.
#include <atomic>
#include <functional>

namespace vq::platform {

// Runs `body` while requests to stop are recorded, and returns what it returns. On Windows the
// main thread takes the requests that come as messages and `body` runs on a thread of its own.
int RunStoppable(std::atomic<int>* stopRequest, const std::function<int()>& body);

}  // namespace vq::platform
