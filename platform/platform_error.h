#pragma once
// What the platform layer returns when a step fails: one value instead of a bool and errno.
namespace vq::platform {

enum class [[nodiscard]] PlatformError{
    None = 0,       // success
    NotFound,       // no object of that name
    AccessDenied,   // the system refused the access
    Refused,        // the object exists but is not one we may use (owner, type, size)
    HeldElsewhere,  // another process holds the lock
    Exists,         // an object of that name is in the way
    NoResources,    // out of memory, descriptors or space
    Other,
};

// The error an errno value stands for (0 is None). HeldElsewhere is only ever given by the
// lock, which knows what its EWOULDBLOCK means.
PlatformError ErrorFromErrno(int e);

}  // namespace vq::platform
