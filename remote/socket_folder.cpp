/*
 * Creates, finds and connects to the AF_UNIX sockets through which one user's programs reach an
 * oscilloscope. ListenInFolder works on the descriptor that OpenPrivateFolder has checked, and a
 * path from FindSockets can go straight to ConnectTo, which ListenInFolder also uses to tell a
 * live socket from a leftover. Both sides meet only if they see the same XDG_RUNTIME_DIR and
 * VQ_IPC_SCOPE, because the folder's path is built from them. A returned descriptor is the
 * caller's to close; on failure the functions close what they opened.
 */
#include "remote/socket_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vq::remote {
namespace {

constexpr const char* kFolderName = "veltrane-oscilloscope";
constexpr int kBacklog = 16;

// An unset and an empty scope give the same folder; "test" gives the suffix ".test".
std::string ScopeSuffix() {
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    if (scope == nullptr || scope[0] == '\0') {
        return {};
    }
    return std::string(".") + scope;
}

// Called right after the failing call: errno is read before anything else can change it.
std::string Errno(const char* what, const std::string& path) {
    const int saved = errno;
    std::string text = what;
    text += ' ';
    text += path;
    text += ": ";
    text += std::strerror(saved);
    return text;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // The terminating zero must fit too: where sun_path has 108 bytes, as on Linux, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof(address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Any permission bit for group or others disqualifies the folder: 0700 & 077 is 0 and passes, 0750
// & 077 is 050 and does not.
bool IsPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A name inside the folder that binds through the descriptor, so that the folder checked is
// the folder used even if its path were swapped meanwhile; the plain path without /proc.
std::string PathThroughFd(int dirFd, const std::string& folderPath, const std::string& name) {
    const std::string viaFd = "/proc/self/fd/" + std::to_string(dirFd);
    struct stat viaSt {};
    struct stat dirSt {};
    // The same device and inode show that the /proc entry really leads to the open folder. This
    // form is also short, so a long runtime folder does not exhaust sun_path.
    if (stat(viaFd.c_str(), &viaSt) == 0 && fstat(dirFd, &dirSt) == 0 &&
        viaSt.st_dev == dirSt.st_dev && viaSt.st_ino == dirSt.st_ino) {
        return JoinPath(viaFd, name);
    }
    return JoinPath(folderPath, name);
}

bool IsLive(const std::string& path) {
    // Connecting is the test because a socket file outlives its process: the file alone does not
    // show that anybody listens.
    const int fd = ConnectTo(path);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

std::string SocketFolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored like an unset one. The fallback carries the user's id because
    // /tmp is shared: user 1000 with scope "test" gets /tmp/veltrane-oscilloscope-1000.test.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/" + kFolderName + ScopeSuffix();
    }
    return std::string("/tmp/") + kFolderName + "-" +
           std::to_string(static_cast<unsigned long>(geteuid())) + ScopeSuffix();
}

std::string SocketName(pid_t pid) {
    return std::to_string(static_cast<long>(pid)) + ".sock";
}

int OpenPrivateFolder(const std::string& path, std::string* error) {
    // A folder that already exists goes through the same checks below as a new one. Its mode is
    // not corrected: one with 0755 is refused.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = Errno("cannot create", path);
        return -1;
    }
    // O_NOFOLLOW: a symlink planted under the name is refused, not followed.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = Errno("cannot open", path);
        return -1;
    }
    struct stat st {};
    // The check reads the open descriptor, not the path, so it holds for the very folder that is
    // returned.
    if (fstat(fd, &st) != 0 || !IsPrivateFolder(st)) {
        *error = path;
        *error += " is not a folder of this user closed to others (mode 0700)";
        close(fd);
        return -1;
    }
    return fd;
}

int ListenInFolder(int dirFd, const std::string& folderPath, const std::string& name,
                   std::string* error) {
    sockaddr_un address{};
    const std::string bindPath = PathThroughFd(dirFd, folderPath, name);
    if (!FillAddress(bindPath, &address)) {
        *error = "socket path too long: " + bindPath;
        return -1;
    }
    // Non-blocking, so that an accept with no client waiting returns at once instead of holding up
    // the thread.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = Errno("cannot create a socket for", name);
        return -1;
    }
    const std::string fullPath = JoinPath(folderPath, name);
    // The second attempt is for the bind after a leftover was removed. If the name is taken again
    // by then, the call fails rather than removing it once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            break;
        }
        if (errno != EADDRINUSE || attempt > 0) {
            *error = Errno("cannot bind", fullPath);
            close(fd);
            return -1;
        }
        // Something holds the name. A socket somebody listens on stays; anything else in this
        // private folder is a leftover (a process of the same pid that died) and goes.
        struct stat st {};
        // A symlink is looked at itself, not its target; it is no socket, so it skips the live
        // test and is removed below.
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
            IsLive(fullPath)) {
            *error = fullPath;
            *error += " is in use by a running program";
            close(fd);
            return -1;
        }
        // ENOENT means the name vanished in the meantime, which is just as good for the next bind.
        // A directory under the name cannot be unlinked this way and ends in the error.
        if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            *error = Errno("cannot replace", fullPath);
            close(fd);
            return -1;
        }
    }
    // The folder already keeps others out; the socket's own mode says the same.
    if (fchmodat(dirFd, name.c_str(), 0600, 0) != 0 || listen(fd, kBacklog) != 0) {
        *error = Errno("cannot listen on", fullPath);
        // The bind above made this name, so it goes again. The error text comes first because
        // these calls may change errno.
        unlinkat(dirFd, name.c_str(), 0);
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<FoundSocket> FindSockets(const std::string& folderPath) {
    std::vector<FoundSocket> found;
    struct stat st {};
    // lstat does not follow a symlink, so a link in the folder's place is no directory and yields
    // an empty list.
    if (lstat(folderPath.c_str(), &st) != 0 || !IsPrivateFolder(st)) {
        return found;
    }
    DIR* dir = opendir(folderPath.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Accepts one to nine digits followed by ".sock" and nothing else: in "1234.sock" the dot
        // is at 4, and 4 + 5 is the length 9. Nine digits at most keep the number within a 32-bit
        // pid.
        const std::size_t dot = name.find(".sock");
        if (dot == 0 || dot == std::string::npos || dot + 5 != name.size() ||
            !std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                         [](char c) { return c >= '0' && c <= '9'; }) ||
            dot > 9) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        // Signal 0 delivers nothing and only asks whether the process exists. Failures other than
        // ESRCH, such as EPERM, leave the entry in. Pid 0 is dropped first, since kill would take
        // it for the caller's own process group.
        if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
            continue;  // left behind by a process that is gone
        }
        found.push_back({pid, JoinPath(folderPath, name)});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const FoundSocket& a, const FoundSocket& b) { return a.pid < b.pid; });
    return found;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    // A path longer than a socket address holds (a long runtime folder) is reached through
    // its folder's descriptor, as the server bound it.
    int dirFd = -1;
    if (!FillAddress(path, &address)) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            // O_PATH is enough here: the descriptor only serves to name the folder under
            // /proc/self/fd and is never read.
            dirFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        // With no usable slash dirFd is still -1, so this test ends before slash is used in
        // substr.
        if (dirFd < 0 ||
            !FillAddress(JoinPath("/proc/self/fd/" + std::to_string(dirFd), path.substr(slash + 1)),
                         &address)) {
            if (dirFd >= 0) {
                close(dirFd);
            }
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // close may overwrite errno, which callers are promised, so it is put back afterwards.
        const int saved = errno;
        if (dirFd >= 0) {
            close(dirFd);
        }
        errno = saved;
        return -1;
    }
    const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int saved = errno;
    // The folder's descriptor is needed only while connect resolves the path; the connection does
    // not depend on it.
    if (dirFd >= 0) {
        close(dirFd);
    }
    if (connected != 0) {
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace vq::remote
