#pragma once
// How a name of the acquisition interface becomes an object name. POSIX: "/NAME.<uid>";
// Windows: "NAME" as it stands (the session's namespace already keeps users apart). Both add
// ".<scope>" when VQ_IPC_SCOPE is set, so that parallel tests never meet each other.
#include <cstddef>
#include <string>
#include <string_view>

namespace vq::platform {

std::string IpcObjectName(std::string_view name);

// For a publisher's message after it could not make the object `name` of `size` bytes: what
// stands in its way, as far as the system lets one see it.
std::string ObjectProblem(std::string_view name, std::size_t size);

}  // namespace vq::platform
