/*
 * Decides from the node at a path whether it may be read or replaced, and opens it for reading.
 * The two checks share one convention: an empty string means go ahead, anything else is the reason
 * in words. Both look at the node itself, not at a link's target, and they part ways only when
 * nothing is there. OpenRegularFile runs the reading check before it opens.
 */
#include "platform/safe_path.h"

#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <system_error>

namespace vq::platform {
namespace {

namespace fs = std::filesystem;

// What is wrong with a node of this type; "" for a regular file.
std::string KindReason(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
            return {};
        case fs::file_type::symlink:
            return "it is a symbolic link";
        case fs::file_type::directory:
            return "it is a folder";
        case fs::file_type::character:
        case fs::file_type::block:
            return "it is a device";
        case fs::file_type::fifo:
            return "it is a FIFO";
        default:
            return "it is not a regular file";
    }
}

// The node's type without following a link; `error` set when it cannot be told.
fs::file_type TypeOf(const std::string& path, std::error_code* error) {
    // The cast marks the bytes as UTF-8; plain char text may be taken in the process's code page
    // instead.
    const fs::file_status status =
        fs::symlink_status(fs::path(reinterpret_cast<const char8_t*>(path.c_str())), *error);
    return status.type();
}

}  // namespace

// Judges the text alone, without a look at the disk. C:\x and C:/x pass; C:x is relative to that
// drive's current folder and \x names no drive, so both fail.
bool IsAbsoluteFilePath(std::string_view path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && separator(path[2])) {
        return true;
    }
    // A share: two separators, then a server's name (not "." or "?", the device and raw
    // namespaces).
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && path[2] != '.' &&
           path[2] != '?' && !separator(path[2]);
}

std::string RefuseForReading(const std::string& path) {
    if (path.empty()) {
        return "no file name";
    }
    std::error_code error;
    const fs::file_type type = TypeOf(path, &error);
    // Tested before error, because a missing node may set error as well.
    if (type == fs::file_type::not_found) {
        return std::generic_category().message(ENOENT);
    }
    if (error) {
        return error.message();
    }
    return KindReason(type);
}

std::string RefuseForReplacing(const std::string& path) {
    if (path.empty()) {
        return "no file name";
    }
    std::error_code error;
    const fs::file_type type = TypeOf(path, &error);
    // Nothing there means nothing to lose, so a new file may be written.
    if (type == fs::file_type::not_found) {
        return {};
    }
    if (error) {
        return error.message();
    }
    return KindReason(type);
}

// On success the reason is empty and the caller must close the descriptor; -1 comes with a reason.
int OpenRegularFile(const std::string& path, std::string* reason) {
    *reason = RefuseForReading(path);
    if (!reason->empty()) {
        return -1;
    }
    const fs::path native(reinterpret_cast<const char8_t*>(path.c_str()));
    // Binary mode leaves CR LF and Ctrl+Z bytes as they are; _O_NOINHERIT keeps the descriptor
    // from child processes.
    const int fd = _wopen(native.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        *reason = std::generic_category().message(errno);
    }
    return fd;
}

}  // namespace vq::platform
