#pragma once
// How a name of the acquisition interface becomes an object name. POSIX: "/NAME.<uid>";
// Windows: "NAME" as it stands (the session's namespace already keeps users apart). Both add
// ".<scope>" when VQ_IPC_SCOPE is set, so that parallel tests never meet each other.
#include <string>
#include <string_view>

namespace vq::platform {

std::string IpcObjectName(std::string_view name);

}  // namespace vq::platform
