#include "platform/ipc_names.h"

#include <unistd.h>

#include <cstdlib>

namespace vq::platform {

std::string IpcObjectName(std::string_view name) {
    std::string out = "/";
    out.append(name);
    out += '.';
    out += std::to_string(static_cast<unsigned long>(getuid()));
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    if (scope != nullptr && scope[0] != '\0') {
        out += '.';
        out += scope;
    }
    return out;
}

}  // namespace vq::platform
