/*
 * Makes or attaches a POSIX shared-memory object and keeps it as a mapping; the descriptor is
 * closed as soon as the mapping exists. Create and Attach return an area by value, and a failed
 * one has no data and carries the reason in its error. Both record the object's device and inode,
 * which StillNamed later compares with what the name leads to. Reset undoes the work for the
 * destructor and for move assignment.
 */
#include "platform/shared_area.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/ipc_names.h"

namespace vq::platform {

CSharedArea::~CSharedArea() {
    Reset();
}

// The source is left without data and without the creator role, so its destructor neither unmaps
// the memory nor removes the name that now belong to this object.
CSharedArea::CSharedArea(CSharedArea&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_creator(std::exchange(other.m_creator, false)),
      m_error(other.m_error),
      m_objectName(std::move(other.m_objectName)),
      m_device(other.m_device),
      m_inode(other.m_inode) {}

CSharedArea& CSharedArea::operator=(CSharedArea&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten: it needs the old pointer, size and name to
        // unmap and unlink.
        Reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_creator = std::exchange(other.m_creator, false);
        m_error = other.m_error;
        m_objectName = std::move(other.m_objectName);
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

CSharedArea CSharedArea::Create(std::string_view name, std::size_t size) {
    CSharedArea area;
    area.m_objectName = IpcObjectName(name);
    const char* path = area.m_objectName.c_str();
    shm_unlink(path);  // a stale object of a crashed publisher; "not found" is fine
    // O_EXCL makes this fail if another process creates the name right after the unlink, instead
    // of sharing that object.
    const int fd = shm_open(path, O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) {
        area.m_error = ErrorFromErrno(errno);
        return area;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // errno is read before close and shm_unlink, since either may change it.
        area.m_error = ErrorFromErrno(errno);
        close(fd);
        shm_unlink(path);
        return area;
    }
    struct stat st {};
    fstat(fd, &st);
    area.m_device = static_cast<unsigned long>(st.st_dev);
    area.m_inode = static_cast<unsigned long>(st.st_ino);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapErr = errno;
    close(fd);
    if (p == MAP_FAILED) {
        area.m_error = ErrorFromErrno(mapErr);
        shm_unlink(path);
        return area;
    }
    area.m_data = static_cast<std::uint8_t*>(p);
    area.m_size = size;
    // Set only once everything has succeeded. Until then Reset would leave the name alone, which
    // is why the failure paths above unlink it themselves.
    area.m_creator = true;
    return area;
}

CSharedArea CSharedArea::Attach(std::string_view name, std::size_t size, Access access) {
    CSharedArea area;
    area.m_objectName = IpcObjectName(name);
    const bool writable = access == Access::ReadWrite;
    const int fd =
        shm_open(area.m_objectName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW, 0);
    if (fd < 0) {
        area.m_error = ErrorFromErrno(errno);
        return area;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        area.m_error = ErrorFromErrno(errno);
        close(fd);
        return area;
    }
    // Someone else's object, a device or a short object is never mapped.
    const std::size_t objectSize = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // For an object of 4096 bytes, size 0 maps all 4096, size 64 maps 64 and size 8192 is refused
    // below. An empty object is refused even with size 0, because mmap rejects a zero length.
    const std::size_t mapSize = size == 0 ? objectSize : size;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || mapSize == 0 || objectSize < mapSize) {
        area.m_error = PlatformError::Refused;
        close(fd);
        return area;
    }
    area.m_device = static_cast<unsigned long>(st.st_dev);
    area.m_inode = static_cast<unsigned long>(st.st_ino);
    void* p =
        mmap(nullptr, mapSize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    const int mapErr = errno;
    close(fd);
    if (p == MAP_FAILED) {
        area.m_error = ErrorFromErrno(mapErr);
        return area;
    }
    area.m_data = static_cast<std::uint8_t*>(p);
    area.m_size = mapSize;
    return area;
}

bool CSharedArea::StillNamed() const {
    if (m_data == nullptr) {
        return false;
    }
    const int fd = shm_open(m_objectName.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) {
        // Gone means replaced or removed; any other failure cannot tell, so it does not count.
        return errno != ENOENT;
    }
    struct stat st {};
    // The inode alone is not enough, as it is unique only within one device. A failing fstat
    // counts as "same", because it proves no replacement.
    const bool same = fstat(fd, &st) != 0 || (static_cast<unsigned long>(st.st_dev) == m_device &&
                                              static_cast<unsigned long>(st.st_ino) == m_inode);
    close(fd);
    return same;
}

// Safe to repeat, as each half clears its own condition. Unlinking takes away only the name;
// clients that have the object mapped keep their memory until they unmap it.
void CSharedArea::Reset() {
    if (m_data != nullptr) {
        munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }
    if (m_creator) {
        shm_unlink(m_objectName.c_str());
        m_creator = false;
    }
}

}  // namespace vq::platform
