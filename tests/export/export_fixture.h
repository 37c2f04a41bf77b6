#pragma once
// A private folder per test and two traces with known samples.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include "export/export_types.h"

namespace vq::test {

class ExportFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        std::mt19937 rng(15);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        for (int i = 0; i < 90000; ++i) {
            history[0].push_back(sample(rng));
            history[1].push_back(sample(rng));
        }
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    // CH1 on front-end channel 5, CH2 on analog input 129 (with a label that needs quoting),
    // both over `length` samples from history index `first`; CH2 `lag` samples earlier.
    exporting::TraceExport Traces(
        std::int64_t first, std::int64_t length, std::int64_t lag = 0,
        exporting::TraceContent content = exporting::TraceContent::Sweep) const {
        exporting::TraceExport e;
        e.content = content;
        e.program = "Oscilloscope 1.0";
        e.start = first;
        e.historyLength = static_cast<std::int64_t>(history[0].size());
        e.traces.push_back({0, 5, "chan5", measure::PhysicalScale{32767, 8191, "uV"},
                            measure::CTraceSpan(&history[0], first, length)});
        e.traces.push_back({1, 129, "ain, \"1\"", measure::PhysicalScale{32767, 5000, "mV"},
                            measure::CTraceSpan(&history[1], first - lag, length)});
        return e;
    }

    static std::string Read(const std::string& path) {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly)) {
            return "<missing>";
        }
        return f.readAll().toStdString();
    }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }

    // Names in the folder: a failed export must leave no temporary file behind.
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
    std::deque<std::int32_t> history[2];
};

}  // namespace vq::test
