#pragma once
// Publishes the areas once per fuzzing process, in a scope of its own.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "link/link.h"

namespace vq::fuzz {

inline void PublishOnce() {
    static const bool done = [] {
        const std::string scope = "fz" + std::to_string(static_cast<long>(getpid()));
        setenv("VQ_IPC_SCOPE", scope.c_str(), 1);
        if (link::LinkOpen(1) != link::kLinkOk) {
            std::abort();
        }
        std::atexit([] { link::LinkClose(1); });
        return true;
    }();
    (void)done;
}

}  // namespace vq::fuzz
