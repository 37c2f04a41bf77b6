#include "platform/ipc_names.h"

#include <cstdlib>

namespace vq::platform {

std::string IpcObjectName(std::string_view name) {
    // The acquisition application's own names, as they stand: no per-user suffix, because
    // each session's object namespace already keeps users apart.
    std::string out(name);
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    if (scope != nullptr && scope[0] != '\0') {
        out += '.';
        out += scope;
    }
    // A backslash would move the name into another namespace ("Global\..."): never.
    for (char& c : out) {
        if (c == '\\') {
            c = '_';
        }
    }
    return out;
}

}  // namespace vq::platform
