#pragma once
// Recordings whose samples lie in plain binary files, frame after frame (interleaved), read in
// chunks
// (in place through a mapping where the system has one, else with pread): Open Ephys binary,
// SpikeGLX, Intan's one file per signal type, raw int16. Several files of the same frame count make
// one recording, their channels side by side.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/replay/file_window.h"
#include "sim/replay/recording.h"

namespace vq::sim::replay {

enum class SampleType { Int16Le, Int16Be, Uint16Le };

struct BinaryPart {
    std::string path;
    std::uint64_t dataOffset = 0;  // bytes before the first frame
    std::uint32_t channels = 0;    // values per frame
    SampleType type = SampleType::Int16Le;
};

class CBinaryRecording : public CRecording {
  public:
    // Opens every part; the recording has as many frames as the shortest part holds (a warning
    // says so when a part is shorter than `expectedFrames`, unless that is 0). `channels` lists
    // the parts' channels in order.
    static std::unique_ptr<CBinaryRecording> Open(const std::string& path,
                                                  const std::string& format, double rate,
                                                  const std::vector<BinaryPart>& parts,
                                                  std::vector<RecordingChannel> channels,
                                                  std::uint64_t expectedFrames, std::string* error);
    ~CBinaryRecording() override;

    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override;
    bool Reads16() const override { return true; }
    bool Read16(std::uint64_t first, std::size_t count, const std::uint32_t* picks,
                std::size_t pickCount, std::int16_t* const* out, std::string* error) override;

  private:
    CBinaryRecording() = default;

    struct OpenPart {
        BinaryPart part;
        int fd = -1;
        std::unique_ptr<CFileWindow> window;  // reads in place where the system maps files
    };
    // Hands decode() the part's bytes [offset, offset + size): in place, else read with pread.
    template <typename Decode>
    bool ReadPart(OpenPart& p, std::uint64_t offset, std::size_t size, Decode&& decode,
                  std::string* error);

    std::vector<OpenPart> m_parts;
    std::vector<std::uint8_t> m_bytes;
};

// Opens a regular file for reading, checked without following a symbolic link or blocking
// (platform/safe_path.h). Returns the descriptor (and the file's size in bytes), or -1 with
// `error` naming the file and what it is.
int OpenRegularFile(const std::string& path, std::string* error, std::uint64_t* size = nullptr);
// The name under which a library that opens files by name reaches an open descriptor: the
// node that was checked, whatever has been put at the path since.
std::string DescriptorPath(int fd);
// Bytes in a regular file (not followed if it is a symbolic link), or -1 with `error` set.
std::int64_t FileSize(const std::string& path, std::string* error);
// The whole of a small file (headers, metadata); fails above `limit` bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes,
                   std::string* error);

}  // namespace vq::sim::replay
