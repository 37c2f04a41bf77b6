// Reading one 32-bit settings value.
#include "app/registry_dword.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

#include "profile/profile.h"

namespace {

// Narrows the range from b up to but not including e. The b < e tests stop a string made only of
// backslashes at the empty string.
std::string TrimBackslashes(const std::string& s, bool front, bool back) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (front && b < e && s[b] == '\\') {
        ++b;
    }
    while (back && e > b && s[e - 1] == '\\') {
        --e;
    }
    return s.substr(b, e - b);
}

// At most three bytes fit beside the terminator. "12" is the bytes 31 32 00 in hexadecimal and
// gives 0x3231, or 12849; empty input gives 0. The step through uint8_t keeps bytes above 127 from
// being sign-extended over the higher ones.
std::optional<std::uint32_t> FromBytes(QByteArray bytes) {
    bytes.append('\0');  // text is stored with its terminator
    if (bytes.size() > 4) {
        return std::nullopt;
    }
    std::uint32_t v = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    }
    return v;
}

// Accepts the signed and the unsigned 32-bit range together, from -2147483648 to 4294967295. A
// negative number keeps its bit pattern, so -1 becomes 4294967295.
std::optional<std::uint32_t> FromNumber(long long n) {
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;  // a 64-bit value does not fit the field
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<std::uint32_t> RegistryDword::QueryValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return FromNumber(value.toLongLong());
        case QMetaType::ULongLong: {
            const unsigned long long u = value.toULongLong();
            if (u > std::numeric_limits<std::uint32_t>::max()) {
                return std::nullopt;
            }
            return static_cast<std::uint32_t>(u);
        }
        case QMetaType::QByteArray:
            return FromBytes(value.toByteArray());
        case QMetaType::QString: {
            const QString text = value.toString();
            static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
            if (number.match(text).hasMatch()) {
                bool ok = false;
                const long long n = text.toLongLong(&ok);
                // Digits too long for 64 bits give no value; they are not read as bytes instead.
                return ok ? FromNumber(n) : std::nullopt;
            }
            // Other text is taken as bytes: "on" gives 0x6E6F, while "true" needs five bytes with
            // its terminator and gives no value.
            return FromBytes(text.toUtf8());
        }
        default:
            return std::nullopt;
    }
}

// Splits the path at its last backslash: "Software\Veltrane\Oscilloscope\Window\MultiWnd" gives
// that path up to "Window" as the key and "MultiWnd" as the value name. Without a backslash the
// key stays empty and Read returns the default. The value is read once here, so Value() can answer
// from the cache.
RegistryDword::RegistryDword(const std::string& fullPath, std::uint32_t defaultValue, bool force,
                             vq::app::RegistryRoot root)
    : m_root(root), m_default(defaultValue), m_force(force) {
    const std::string path = TrimBackslashes(fullPath, true, false);
    const std::size_t last = path.rfind('\\');
    if (last != std::string::npos) {
        m_keyPath = TrimBackslashes(path.substr(0, last), false, true);
        m_valueName = TrimBackslashes(path.substr(last + 1), true, true);
    } else {
        m_valueName = TrimBackslashes(path, true, true);
    }
    Read();
}

// A failed read is not cached: until one succeeds, every call looks in the store again.
std::uint32_t RegistryDword::Value() {
    if (m_read && !m_force) {
        return m_value;
    }
    return Read();
}

std::uint32_t RegistryDword::Read() {
    // The key: Software\<organisation>\<application>[\<group>...].
    const QStringList parts =
        QString::fromStdString(m_keyPath).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Organisation and application are taken from parts 1 and 2, so at least three parts are
    // needed before they are indexed.
    m_keyOpen = parts.size() >= 3 && parts[0].compare("Software", Qt::CaseInsensitive) == 0;
    if (!m_keyOpen) {
        return m_default;
    }
    // Only this key, as a registry read would: the store looks at no other file.
    const vq::profile::CProfile settings(parts[1], parts[2],
                                         m_root == vq::app::RegistryRoot::LocalMachine);
    // What follows the application becomes the group, joined with slashes: here "Window/MultiWnd".
    // With exactly three parts there is no group and the value name stands alone.
    QString key = parts.mid(3).join(QLatin1Char('/'));
    if (!key.isEmpty()) {
        key += QLatin1Char('/');
    }
    key += QString::fromStdString(m_valueName);
    const QVariant v = settings.Value(key);
    m_keyOpen = false;  // closed again after every read
    if (!v.isValid()) {
        return m_default;
    }
    const std::optional<std::uint32_t> queried = QueryValue(v);
    if (!queried) {
        // A missing or unfit value returns the default and leaves m_value and m_read alone. With
        // force on, the caller therefore gets the default, not an earlier value, while WasRead()
        // still reports an earlier success.
        return m_default;
    }
    m_value = *queried;
    m_read = true;
    return m_value;
}
