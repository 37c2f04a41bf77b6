#include "export/snapshot_csv.h"

#include <unistd.h>

#include <QFile>

#include "platform/safe_path.h"

// Reading the file; the parsing is in snapshot_parse.cpp, free of Qt.
namespace vq::exporting {

std::optional<Snapshot> LoadSnapshotCsv(const std::string& path, std::string* error) {
    QFile file(QString::fromStdString(path));
    const auto fail = [&](const std::string& why) -> std::optional<Snapshot> {
        if (error != nullptr) {
            *error = "Unable to read \"" + path + "\": " + why;
        }
        return std::nullopt;
    };
    std::string refused;
    const int fd = platform::OpenRegularFile(path, &refused);
    if (fd < 0) {
        return fail(refused + ".");
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        return fail(file.errorString().toStdString() + ".");
    }
    CSnapshotParser parser;
    // One byte more than a line may hold, so an over-long line is seen as such.
    std::string buf(kSnapshotMaxLine + 2, '\0');
    while (!file.atEnd()) {
        const qint64 n = file.readLine(buf.data(), static_cast<qint64>(buf.size()));
        if (n < 0) {
            return fail(file.errorString().toStdString() + ".");
        }
        std::string_view line(buf.data(), static_cast<std::size_t>(n));
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        if (!parser.Line(line)) {
            break;
        }
    }
    std::optional<Snapshot> s = parser.Finish();
    if (!s) {
        return fail(parser.Error());
    }
    return s;
}

}  // namespace vq::exporting
