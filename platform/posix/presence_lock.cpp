#include "platform/presence_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc_names.h"

namespace vq::platform {

CPresenceLock::~CPresenceLock() {
    Release();
}

PlatformError CPresenceLock::Acquire(std::string_view name) {
    Release();
    const std::string object = IpcObjectName(name);
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return ErrorFromErrno(errno);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const PlatformError e =
            errno == EWOULDBLOCK ? PlatformError::HeldElsewhere : ErrorFromErrno(errno);
        close(fd);
        return e;
    }
    m_fd = fd;
    return PlatformError::None;
}

void CPresenceLock::Release() {
    if (m_fd >= 0) {
        // The object itself stays: removing it could split a later holder from a waiter.
        flock(m_fd, LOCK_UN);
        close(m_fd);
        m_fd = -1;
    }
}

bool CPresenceLock::Exists(std::string_view name) {
    const std::string object = IpcObjectName(name);
    const int fd = shm_open(object.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) {
        // Only "no such object" means absent; a failure that cannot tell (out of file
        // descriptors, say) must not make a running holder look gone.
        return errno != ENOENT;
    }
    bool held = false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held = true;  // EWOULDBLOCK: held; anything else cannot tell either
    } else {
        flock(fd, LOCK_UN);
    }
    close(fd);
    return held;
}

}  // namespace vq::platform
