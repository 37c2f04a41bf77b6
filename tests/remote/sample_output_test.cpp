// What oscilloscope-ctl samples writes for an answer of the samples method.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <string>

#include "remote/ctl/sample_output.h"

using namespace vq::remote;

namespace {

QString Base64(const QByteArray& raw) {
    return QString::fromLatin1(raw.toBase64());
}

// Two traces of three samples: the extremes and a small value, little-endian.
QJsonObject Answer() {
    // The length is given because the bytes contain zeros: without it the array would end at the
    // first one, here before any byte.
    const QByteArray one("\x00\x80\x01\x00\xff\x7f", 6);  // -32768, 1, 32767
    const QByteArray two("\xff\xff\x00\x00\x10\x27", 6);  // -1, 0, 10000
    // A first position other than 0 shows that the CSV counts from it. Scales of 0.25 and 0.5 are
    // exact in binary, so the expected text needs no rounding.
    return QJsonObject{{"first", 41},
                       {"count", 3},
                       {"traces", QJsonArray{QJsonObject{{"trace", 1},
                                                         {"label", "chan1"},
                                                         {"unit", "uV"},
                                                         {"scale", 0.25},
                                                         {"data", Base64(one)}},
                                             QJsonObject{{"trace", 2},
                                                         {"label", "ainp1"},
                                                         {"unit", "mV"},
                                                         {"scale", 0.5},
                                                         {"data", Base64(two)}}}}};
}

// Collects the output in a string. The pieces are appended, so it does not matter how many
// WriteSamples hands over.
std::string Write(const QJsonObject& answer, SampleFormat format, bool* ok,
                  QString* error = nullptr) {
    std::string out;
    QString why;
    *ok = WriteSamples(
        answer, format,
        [&out](std::string_view bytes) {
            out += bytes;
            // True tells the writer that the bytes were taken; the last test returns false to play
            // a failing output.
            return true;
        },
        &why);
    if (error != nullptr) {
        *error = why;
    }
    return out;
}

TEST(SampleOutputTest, RawFramesAndCsvInTheUnits) {
    bool ok = false;
    // Raw output is unscaled and interleaved, four bytes a frame here: 00 80 from trace 1, then ff
    // ff from trace 2.
    const std::string raw = Write(Answer(), SampleFormat::Raw, &ok);
    ASSERT_TRUE(ok);
    // Frames of trace 1 then trace 2, as the answer carried them.
    EXPECT_EQ(raw, std::string("\x00\x80\xff\xff\x01\x00\x00\x00\xff\x7f\x10\x27", 12));

    const std::string csv = Write(Answer(), SampleFormat::Csv, &ok);
    ASSERT_TRUE(ok);
    // Position is first plus the row, and values are raw times scale: -32768 * 0.25 = -8192, 32767
    // * 0.25 = 8191.75 and 10000 * 0.5 = 5000.
    EXPECT_EQ(csv,
              "position,chan1 (uV),ainp1 (mV)\n"
              "41,-8192,-0.5\n"
              "42,0.25,0\n"
              "43,8191.75,5000\n");
}

TEST(SampleOutputTest, MalformedAnswersAndFailedOutputAreErrors) {
    QJsonObject shortData = Answer();
    QJsonArray traces = shortData.value("traces").toArray();
    QJsonObject t = traces[0].toObject();
    // One sample where count promises three.
    t.insert("data", Base64(QByteArray("\x01\x00", 2)));
    traces[0] = t;
    shortData.insert("traces", traces);
    // Starts as true, so the check proves that the call reported the failure.
    bool ok = true;
    QString error;
    Write(shortData, SampleFormat::Raw, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains("trace 1")) << error.toStdString();
    Write(QJsonObject{{"count", 3}}, SampleFormat::Csv, &ok);
    EXPECT_FALSE(ok);

    EXPECT_FALSE(WriteSamples(
        Answer(), SampleFormat::Csv, [](std::string_view) { return false; }, &error));

    // Starts as the other format, so that reading "raw" has to change it.
    SampleFormat f = SampleFormat::Csv;
    EXPECT_TRUE(ReadSampleFormat("raw", &f));
    EXPECT_EQ(f, SampleFormat::Raw);
    EXPECT_FALSE(ReadSampleFormat("wav", &f));
}

}  // namespace
