/*
 * Turns an interface name into the per-user object name and, once creation has failed, looks for a
 * cause to report. ObjectProblem rebuilds the name through IpcObjectName, so both speak of the
 * same object, and the first cause that matches is the one returned.
 */
#include "platform/ipc_names.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

namespace vq::platform {

// With uid 1000, "abc" becomes "/abc.1000", and "/abc.1000.t1" when the scope is "t1"; an empty
// scope counts as unset.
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

std::string ObjectProblem(std::string_view name, std::size_t size) {
    const std::string path = "/dev/shm" + IpcObjectName(name);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is reported as "not a regular file"
    // whatever it points to.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return path + " is a folder";
        }
        if (!S_ISREG(st.st_mode)) {
            return path + " is not a regular file";
        }
        if (st.st_uid != ::geteuid()) {
            return path + " belongs to user " + std::to_string(st.st_uid);
        }
    }
    struct rlimit limit {};
    if (size > 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < size) {
        return "the file size limit (ulimit -f) of " + std::to_string(limit.rlim_cur) +
               " bytes is below its " + std::to_string(size);
    }
    struct statvfs fs {};
    // f_bavail counts blocks of f_frsize bytes; widening it first keeps the product from
    // overflowing a narrower type.
    if (size > 0 && ::statvfs("/dev/shm", &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < size) {
        return "/dev/shm has " +
               std::to_string(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize) +
               " bytes free, less than its " + std::to_string(size);
    }
    return path + " could not be created or mapped";
}

}  // namespace vq::platform
