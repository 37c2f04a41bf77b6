/*
 * Decodes the base64 traces of a samples answer and writes them out sample by sample, as raw bytes
 * or as CSV rows. WriteSamples checks every trace before the first write, so a malformed answer
 * produces no output at all. After that it fills one buffer and hands it on in blocks, stopping at
 * the first write that fails.
 */
#include "remote/ctl/sample_output.h"

#include <QByteArray>
#include <QJsonArray>
#include <QLocale>

#include <cstdint>
#include <vector>

namespace vq::remote {
namespace {

// One decoded trace. WriteSamples keeps it only when raw holds two bytes for each sample, which
// SampleAt relies on, as it checks no bounds.
struct Trace {
    QByteArray raw;  // little-endian int16
    double scale = 1;
    QString heading;
};

// Builds the value from its bytes, so the machine's byte order does not matter. The bytes are made
// unsigned first, or a low byte above 127 would spread its sign over the high one: FE FF gives
// 0xFFFE, which is -2.
std::int16_t SampleAt(const QByteArray& raw, qsizetype i) {
    const auto lo = static_cast<std::uint8_t>(raw[2 * i]);
    const auto hi = static_cast<std::uint8_t>(raw[2 * i + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8U)));
}

}  // namespace

bool ReadSampleFormat(const QString& text, SampleFormat* format) {
    if (text == QLatin1String("csv")) {
        *format = SampleFormat::Csv;
        return true;
    }
    if (text == QLatin1String("raw")) {
        *format = SampleFormat::Raw;
        return true;
    }
    return false;
}

bool WriteSamples(const QJsonObject& result, SampleFormat format,
                  const std::function<bool(std::string_view)>& write, QString* error) {
    const QJsonArray traces = result.value("traces").toArray();
    // The default of -1 lets a missing or non-integer field fail the same check as a negative one.
    const qint64 count = result.value("count").toInteger(-1);
    const qint64 first = result.value("first").toInteger(-1);
    if (traces.isEmpty() || count < 0 || first < 0) {
        *error = QStringLiteral("the answer holds no samples");
        return false;
    }
    std::vector<Trace> in;
    for (const QJsonValue v : traces) {
        const QJsonObject t = v.toObject();
        Trace tr;
        tr.raw = QByteArray::fromBase64(t.value("data").toString().toLatin1());
        tr.scale = t.value("scale").toDouble(1);
        tr.heading =
            QStringLiteral("%1 (%2)").arg(t.value("label").toString(), t.value("unit").toString());
        // A shorter trace would be read past its end in the loop below: 1000 samples need exactly
        // 2000 bytes in every trace.
        if (tr.raw.size() != 2 * count) {
            *error = QStringLiteral("trace %1 holds %2 bytes, not the %3 of %4 samples")
                         .arg(t.value("trace").toInt())
                         .arg(tr.raw.size())
                         .arg(2 * count)
                         .arg(count);
            return false;
        }
        in.push_back(std::move(tr));
    }
    // Written a block at a time: 300 s of CSV would not fit comfortably in memory at once.
    constexpr qint64 kBlock = 8192;
    QByteArray out;
    if (format == SampleFormat::Csv) {
        out = "position";
        for (const Trace& t : in) {
            out += ',' + t.heading.toUtf8();
        }
        out += '\n';
    }
    // Samples outside and traces inside: this order interleaves the traces into frames or rows.
    for (qint64 i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < in.size(); ++k) {
            const std::int16_t s = SampleAt(in[k].raw, i);
            if (format == SampleFormat::Raw) {
                out += in[k].raw[2 * i];
                out += in[k].raw[2 * i + 1];
                continue;
            }
            // The position is written once a row, ahead of the first trace: first 48000 and i 2
            // give 48002.
            if (k == 0) {
                out += QByteArray::number(first + i);
            }
            out += ',';
            // The shortest text that reads back as the same double, with a point as decimal sign
            // in any locale.
            out += QByteArray::number(static_cast<double>(s) * in[k].scale, 'g',
                                      QLocale::FloatingPointShortest);
        }
        if (format == SampleFormat::Csv) {
            out += '\n';
        }
        // A block counts samples, not bytes, and the last one may be short: 20000 samples go out
        // as 8192, 8192 and 3616.
        if ((i + 1) % kBlock == 0 || i + 1 == count) {
            if (!write(std::string_view(out.constData(), static_cast<std::size_t>(out.size())))) {
                *error = QStringLiteral("the output could not be written");
                return false;
            }
            out.clear();
        }
    }
    // Only a count of 0 gets here with something left, the CSV heading, since the loop has written
    // the rest. Raw output is then empty and write is not called.
    if (!out.isEmpty() &&
        !write(std::string_view(out.constData(), static_cast<std::size_t>(out.size())))) {
        *error = QStringLiteral("the output could not be written");
        return false;
    }
    return true;
}

}  // namespace vq::remote
