#include "export/export_file.h"

#include "platform/safe_path.h"

#include <QString>

#include <cerrno>
#include <system_error>

namespace vq::exporting {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

std::string CExportFile::WriteFailureReason(int savedErrno) const {
    // A short write (the disk filled up part way) leaves the device without an error of its
    // own; the system's reason is then in errno.
    if (m_file.error() != QFileDevice::NoError) {
        return m_file.errorString().toStdString();
    }
    if (savedErrno != 0) {
        return std::generic_category().message(savedErrno);
    }
    return "the data could not be written";
}

CExportFile::CExportFile(std::string path)
    : m_path(std::move(path)), m_file(QString::fromStdString(m_path)) {
    // Never write in place: a failure would leave a truncated file.
    m_file.setDirectWriteFallback(false);
}

CExportFile::~CExportFile() {
    if (m_open) {
        m_file.cancelWriting();
    }
}

bool CExportFile::Open() {
    // A FIFO, a device, a folder or a symlink is never written over (nor through).
    if (const std::string refused = platform::RefuseForReplacing(m_path); !refused.empty()) {
        Fail(refused);
        return false;
    }
    // Unbuffered: CExportFile buffers itself, and a failed write then reports its own reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Fail(m_file.errorString().toStdString());
        return false;
    }
    m_open = true;
    m_buffer.reserve(kBufferBytes);
    return true;
}

void CExportFile::Write(std::string_view bytes) {
    if (Failed()) {
        return;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() >= kBufferBytes) {
        Flush();
    }
}

bool CExportFile::Flush() {
    if (Failed()) {
        return false;
    }
    if (!m_buffer.empty()) {
        const auto size = static_cast<qint64>(m_buffer.size());
        errno = 0;
        if (m_file.write(m_buffer.data(), size) != size) {
            Fail(WriteFailureReason(errno));
            return false;
        }
        m_buffer.clear();
    }
    return true;
}

bool CExportFile::Commit() {
    if (!m_open) {
        if (!Failed()) {
            Fail("the file is not open");
        }
        return false;
    }
    if (!Flush()) {
        m_file.cancelWriting();
        m_open = false;
        m_file.commit();  // discards the temporary file
        return false;
    }
    m_open = false;
    errno = 0;
    if (!m_file.commit()) {
        Fail(WriteFailureReason(errno));
        return false;
    }
    return true;
}

void CExportFile::Cancel() {
    if (m_open) {
        m_file.cancelWriting();
        m_file.commit();  // removes the temporary file, leaves the target alone
        m_open = false;
    }
}

void CExportFile::Fail(const std::string& reason) {
    if (!m_error.empty()) {
        return;
    }
    std::string why = reason.empty() ? std::string("unknown error") : reason;
    while (!why.empty() && why.back() == '.') {
        why.pop_back();
    }
    m_error = "Unable to write \"" + m_path + "\": " + why + ".";
}

std::string WriteWholeFile(const std::string& path, std::string_view bytes) {
    CExportFile file(path);
    if (file.Open()) {
        file.Write(bytes);
        (void)file.Commit();
    }
    return file.Error();
}

}  // namespace vq::exporting
