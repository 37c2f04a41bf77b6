#include "platform/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vq::platform {

bool IsAbsoluteFilePath(std::string_view path) {
    return !path.empty() && path.front() == '/';
}
namespace {

std::string SystemReason(int e) {
    return std::generic_category().message(e);
}

// What is wrong with a node of this type; "" for a regular file.
std::string KindReason(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISLNK(mode)) {
        return "it is a symbolic link";
    }
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket";
    }
    return "it is not a regular file";
}

}  // namespace

std::string RefuseForReading(const std::string& path) {
    if (path.empty()) {
        return "no file name";
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return SystemReason(errno);
    }
    return KindReason(st.st_mode);
}

std::string RefuseForReplacing(const std::string& path) {
    if (path.empty()) {
        return "no file name";
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        // Absent is fine; anything else the writer will meet and report itself.
        return errno == ENOENT ? std::string() : SystemReason(errno);
    }
    return KindReason(st.st_mode);
}

int OpenRegularFile(const std::string& path, std::string* reason) {
    // A device is not even opened (opening some has effects of its own).
    *reason = RefuseForReading(path);
    if (!reason->empty()) {
        return -1;
    }
    // Non-blocking only for the open: a FIFO put there since would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = errno == ELOOP ? "it is a symbolic link" : SystemReason(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *reason = SystemReason(errno);
        close(fd);
        return -1;
    }
    *reason = KindReason(st.st_mode);
    if (!reason->empty()) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *reason = SystemReason(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace vq::platform
