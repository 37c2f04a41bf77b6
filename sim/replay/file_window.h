#pragma once
// A file's bytes read in place through a sliding read-only mapping, so that a replay neither
// copies every byte out of the page cache nor touches the channels it does not play.
//
// A mapped file that another program cuts short would end the process with SIGBUS at the first
// access past its new end. While a window is read, and only then, a handler puts a page of
// zeros in place of a page that faults in that window and marks the read as failed; from then
// on the file is read with pread alone. A fault anywhere else goes to the handler that was
// there before (or ends the process as it would have).
#include <cstddef>
#include <cstdint>

namespace vq::sim::replay {

class CFileWindow {
  public:
    // `fd` stays the caller's; `fileSize` is the size when the file was opened.
    CFileWindow(int fd, std::uint64_t fileSize);
    ~CFileWindow();
    CFileWindow(const CFileWindow&) = delete;
    CFileWindow& operator=(const CFileWindow&) = delete;

    enum class Result {
        Done,       // read() had the bytes
        NotMapped,  // read() was not called: no mapping here, or the range lies past the size
        Lost,       // a page was lost: read() saw zeros there, and the window is given up
    };
    // Calls read(bytes) with the file's bytes [offset, offset + size) in place.
    template <typename Read>
    Result ReadInPlace(std::uint64_t offset, std::size_t size, Read&& read) {
        const std::uint8_t* bytes = View(offset, size);
        if (bytes == nullptr) {
            return Result::NotMapped;
        }
        Arm();
        read(bytes);
        return Disarm() ? Result::Done : Result::Lost;
    }

    // Whether reads in place were given up (a page was lost) or never possible.
    bool GivenUp() const { return m_givenUp; }

  private:
    const std::uint8_t* View(std::uint64_t offset, std::size_t size);
    void Arm();
    bool Disarm();
    void Unmap();

    int m_fd;
    std::uint64_t m_fileSize;
    std::uint8_t* m_map = nullptr;
    std::uint64_t m_mapOffset = 0;  // file offset of m_map[0]
    std::size_t m_mapSize = 0;
    bool m_givenUp = false;
};

}  // namespace vq::sim::replay
