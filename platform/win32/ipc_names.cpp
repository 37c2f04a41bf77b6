#include "platform/ipc_names.h"

#include <windows.h>

#include <cstdlib>

namespace vq::platform {

std::string IpcObjectName(std::string_view name) {
    // The acquisition application's own names, as they stand: no per-user suffix, because
    // each session's object namespace already keeps users apart.
    std::string out(name);
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    if (scope != nullptr && scope[0] != '\0') {
        out += '.';
        out += scope;
    }
    // A backslash would move the name into another namespace ("Global\..."): never.
    for (char& c : out) {
        if (c == '\\') {
            c = '_';
        }
    }
    return out;
}

std::string ObjectProblem(std::string_view name, std::size_t size) {
    const std::string object = IpcObjectName(name);
    // A name already taken by a mapping that is too small (a client still holds an older
    // one), or by an event or mutex of that name, is the one cause Windows lets us see.
    HANDLE existing = OpenFileMappingA(FILE_MAP_READ, FALSE, object.c_str());
    if (existing != nullptr) {
        CloseHandle(existing);
        return "the name " + object + " is held by a mapping smaller than its " +
               std::to_string(size) + " bytes";
    }
    if (GetLastError() == ERROR_INVALID_HANDLE) {
        return "the name " + object + " is taken by an object that is not a mapping";
    }
    return object + " could not be created or mapped (not enough memory or page file)";
}

}  // namespace vq::platform
