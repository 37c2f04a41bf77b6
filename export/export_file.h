#pragma once
// A file written whole or not at all: the bytes go to a temporary file next to the target,
// which replaces the target only once everything is written. A cancelled or failed export
// leaves an existing file exactly as it was. Only a regular file (or nothing) is replaced:
// a FIFO, a device, a folder or a symlink at the path is refused before anything is written.
#include <QSaveFile>

#include <string>
#include <string_view>

namespace vq::exporting {

class CExportFile {
  public:
    explicit CExportFile(std::string path);
    CExportFile(const CExportFile&) = delete;
    CExportFile& operator=(const CExportFile&) = delete;
    ~CExportFile();

    bool Open();
    // Buffered; the first failure is kept and makes Commit fail.
    void Write(std::string_view bytes);
    bool Flush();
    bool Commit();
    void Cancel();

    // The device for writers that need to seek (WAV headers); Flush before handing it over.
    QSaveFile& Device() { return m_file; }
    // Records a failure found by such a writer.
    void Fail(const std::string& reason);
    bool Failed() const { return !m_error.empty(); }
    // 'Unable to write "<path>": <reason>.'
    const std::string& Error() const { return m_error; }
    // Why the last write failed: the device's reason, else the system's (`savedErrno`).
    std::string WriteFailureReason(int savedErrno) const;

  private:
    std::string m_path;
    QSaveFile m_file;
    std::string m_buffer;
    std::string m_error;
    bool m_open = false;
};

// Writes `bytes` as the whole file at `path` through a CExportFile. "" on success, else the
// error ('Unable to write "<path>": <reason>.'), the old file left as it was.
std::string WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace vq::exporting
