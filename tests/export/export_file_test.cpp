// Cancelled and failed exports leave an existing file exactly as it was, and no temporary file.
#include <sys/resource.h>

#include <csignal>

#include "export/csv_export.h"
#include "export/wav_export.h"
#include "export_fixture.h"

namespace vq::test {
namespace {

using exporting::ExportResult;

class ExportSafety : public ExportFixture {
  protected:
    static constexpr const char* kOld = "old contents\n";

    using Writer = ExportResult (*)(const std::string&, const exporting::TraceExport&,
                                    const exporting::ProgressFn&);
};

TEST_F(ExportSafety, CancelKeepsTheOldFile) {
    for (const Writer write :
         {Writer{&exporting::WriteTraceCsv}, Writer{&exporting::WriteTraceWav}}) {
        const std::string path = Path("target");
        WriteFile(path, kOld);
        int calls = 0;
        // Cancel at the second progress call: part of the data is written by then.
        const ExportResult r = write(path, Traces(0, 90000),
                                     [&](std::uint64_t, std::uint64_t) { return ++calls < 2; });
        EXPECT_EQ(r.status, ExportResult::Status::Cancelled);
        EXPECT_EQ(Read(path), kOld);
        EXPECT_EQ(Files(), QStringList{"target"});
    }
}

TEST_F(ExportSafety, WriteFailureKeepsTheOldFileAndSaysWhy) {
    // A file size limit makes the writes fail as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const Writer write :
         {Writer{&exporting::WriteTraceCsv}, Writer{&exporting::WriteTraceWav}}) {
        const std::string path = Path("target");
        WriteFile(path, kOld);
        rlimit small = old;
        small.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const ExportResult r = write(path, Traces(0, 90000), {});
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_EQ(r.status, ExportResult::Status::Failed);
        EXPECT_EQ(r.error.rfind("Unable to write \"" + path + "\": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find("too large"), std::string::npos) << r.error;
        EXPECT_EQ(Read(path), kOld);
        EXPECT_EQ(Files(), QStringList{"target"});
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(ExportSafety, MissingFolderIsReported) {
    const std::string path = Path("no/such/folder/x.csv");
    const ExportResult r = exporting::WriteTraceCsv(path, Traces(0, 10));
    EXPECT_EQ(r.status, ExportResult::Status::Failed);
    EXPECT_EQ(r.error.rfind("Unable to write \"" + path + "\": ", 0), 0u) << r.error;
    EXPECT_GT(r.error.size(), path.size() + 20);  // a reason follows
}

}  // namespace
}  // namespace vq::test
