#pragma once
// Checks on a path before a file is read from it or written over it. Only a regular file will
// do (or, for a new file, nothing at all): a FIFO or a device would block or be destroyed, a
// folder cannot be either, and a symbolic link would put the data wherever it points. Nothing
// is followed as a symlink and nothing here blocks.
#include <string>
#include <string_view>

namespace vq::platform {

// A full path to a file as a client names one: "/..." on POSIX; on Windows a drive's
// ("C:\..." or "C:/...") or a share's ("\\server\share\..."), never a device's or a raw
// path ("\\.\", "\\?\"), which would reach past the file system.
bool IsAbsoluteFilePath(std::string_view path);

// Why `path` may not be read, or "" when it is a regular file. A missing file gives the
// system's reason.
std::string RefuseForReading(const std::string& path);

// Why `path` may not be replaced by a new file, or "" when it is a regular file or absent.
std::string RefuseForReplacing(const std::string& path);

// Opens a regular file for reading (blocking reads, close-on-exec). -1 with `reason` set when
// it is anything else, checked on the opened file itself, so that nothing swapped in after a
// check is read.
int OpenRegularFile(const std::string& path, std::string* reason);

}  // namespace vq::platform
