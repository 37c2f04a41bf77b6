// Reads in place through a mapping: the bytes are the file's, a file cut short under a read
// gives zeros and a failed read instead of SIGBUS, and faults that are not a read's still end
// the process. The rounding that turns scaled samples into 16 bits, against std::round.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sim/replay/file_window.h"
#include "sim/replay/replay_source.h"
#include "support/test_env.h"

namespace vq::sim::replay {
namespace {

using Result = CFileWindow::Result;

constexpr std::size_t kFileBytes = 5 * 4096 + 123;  // a partial last page

struct TestFile {
    std::string path;
    int fd = -1;
    std::vector<std::uint8_t> bytes;

    explicit TestFile(const std::string& name) : path(vq::test::TempDir() + "/" + name) {
        bytes.resize(kFileBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        }
        const int w = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(w, 0);
        EXPECT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(w);
        fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
    }
    ~TestFile() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;
};

// Copies what a read in place was handed.
Result ReadCopy(CFileWindow& w, std::uint64_t offset, std::size_t size,
                std::vector<std::uint8_t>* out) {
    out->assign(size, 0xAA);
    return w.ReadInPlace(offset, size,
                         [&](const std::uint8_t* b) { std::copy_n(b, size, out->begin()); });
}

// In order, on one window: reads that move forwards, backwards (a remap before the mapped
// start) and up to the last byte get the file's bytes; ranges past the size are not read.
TEST(FileWindowTest, ReadsGiveTheFilesBytesOrAreNotMapped) {
    TestFile f("window_reads");
    CFileWindow w(f.fd, kFileBytes);
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        Result result;
    };
    const Case cases[] = {
        {5000, 100, Result::Done},  // maps from the second page on
        {0, 4096 + 10, Result::Done},
        {4090, 12, Result::Done},  // across a page boundary
        {kFileBytes - 7, 7, Result::Done},
        {0, kFileBytes, Result::Done},
        {kFileBytes - 7, 8, Result::NotMapped},
        {kFileBytes, 1, Result::NotMapped},
        {std::numeric_limits<std::uint64_t>::max() - 3, 8, Result::NotMapped},
        {10, 0, Result::NotMapped},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got;
        EXPECT_EQ(ReadCopy(w, c.offset, c.size, &got), c.result) << c.offset << "+" << c.size;
        if (c.result == Result::Done) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(),
                                   f.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)))
                << c.offset << "+" << c.size;
        }
    }
    EXPECT_FALSE(w.GivenUp());
}

// Another program cuts the file to one page while it is mapped: a read of the pages that
// went sees zeros there and fails, the page that is left still reads as it was; afterwards
// the window is given up, so that no read sees those zeros again.
TEST(FileWindowTest, AFileCutUnderAReadGivesZerosAndAFailedRead) {
    TestFile f("window_cut");
    CFileWindow w(f.fd, kFileBytes);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(ReadCopy(w, 0, kFileBytes, &got), Result::Done);
    ASSERT_EQ(::truncate(f.path.c_str(), 4096), 0);

    ASSERT_EQ(ReadCopy(w, 4000, 3 * 4096, &got), Result::Lost);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 96, f.bytes.begin() + 4000));
    EXPECT_TRUE(std::all_of(got.begin() + 96, got.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(w.GivenUp());
    EXPECT_EQ(ReadCopy(w, 0, 100, &got), Result::NotMapped);
}

// The handler takes only faults inside a window that is being read: the same fault outside
// a read ends the process as it did before the handler was there.
TEST(FileWindowDeathTest, AFaultOutsideAReadStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestFile f("window_foreign");
    const CFileWindow w(f.fd, kFileBytes);  // the handler is in place from here
    void* map = ::mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, f.fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(::truncate(f.path.c_str(), 0), 0);
    const auto* bytes = static_cast<const volatile std::uint8_t*>(map);
    EXPECT_DEATH({ (void)bytes[3 * 4096]; }, "");
    ::munmap(map, kFileBytes);
}

// The fast rounding is std::round clamped to 16 bits, for halves, their neighbours, the clamp's
// edges and random values across the range.
TEST(ToSampleTest, RoundsAsStdRoundDoes) {
    const auto reference = [](double v) {
        return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
    };
    std::vector<double> values = {0.0,      -0.0,      1e-300,  -1e-300,  32767.5, -32768.5,
                                  32767.49, -32768.49, 32768.5, -32769.5, 1e300,   -1e300};
    for (int n = -32770; n <= 32770; n += 1) {
        for (const double half : {0.5, -0.5}) {
            const double h = n + half;
            values.push_back(h);
            values.push_back(std::nextafter(h, 0.0));
            values.push_back(std::nextafter(h, h * 2));
        }
        values.push_back(std::nextafter(static_cast<double>(n), 0.0));
    }
    values.push_back(std::nextafter(0.5, 0.0));
    values.push_back(-std::nextafter(0.5, 0.0));
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-40000.0, 40000.0);
    for (int i = 0; i < 200000; ++i) {
        values.push_back(wide(rng));
    }
    for (const double v : values) {
        ASSERT_EQ(ToSample(v), reference(v)) << v;
    }
}

}  // namespace
}  // namespace vq::sim::replay
