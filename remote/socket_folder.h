#pragma once
// Where the remote interface's sockets live and how they are made safely:
//   $XDG_RUNTIME_DIR/veltrane-oscilloscope[.<scope>]/<pid>.sock, or without a runtime folder
//   /tmp/veltrane-oscilloscope-<uid>[.<scope>]/<pid>.sock (scope: VQ_IPC_SCOPE).
// The folder belongs to the user and is 0700; nothing on the way is followed as a symlink.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vq::remote {

std::string SocketFolderPath();
std::string SocketName(pid_t pid);  // "<pid>.sock"

// A private folder opened without following a symlink: created 0700 if missing; refused when
// it is not a folder, belongs to someone else, or is open to others. Returns an O_DIRECTORY
// descriptor, or -1 with `error` set.
int OpenPrivateFolder(const std::string& path, std::string* error);

// A listening, non-blocking socket `name` inside the folder `dirFd`, mode 0600. Whatever sits
// under that name and is not a live socket (a leftover of a dead process) is replaced; a live
// one is left alone and refused. Returns the descriptor or -1 with `error` set.
int ListenInFolder(int dirFd, const std::string& folderPath, const std::string& name,
                   std::string* error);

// A socket of a running oscilloscope found in the folder.
struct FoundSocket {
    pid_t pid = 0;
    std::string path;
};
// Sockets of processes that still exist, lowest pid first. An unsafe folder yields none.
std::vector<FoundSocket> FindSockets(const std::string& folderPath);

// A blocking connection to the socket at `path`; -1 on failure (errno set).
int ConnectTo(const std::string& path);

}  // namespace vq::remote
