/*
 * Turns the profile's raw settings into values the overview can use, and the reference's channel
 * list from text to set and back. Clamped comes first: LookOf casts the layout code and the counts
 * unchecked, so it relies on a clamped input. The two list functions agree on empty text, which
 * stands for the full set of electrode channels.
 */
#include "overview/overview_settings.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vq::overview {
namespace {

// std::clamp would hand a NaN straight through, so non-finite values take the fallback; an
// infinity does too, instead of the nearest limit.
double ClampFinite(double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

Settings Clamped(const Settings& s) {
    const Settings d;
    Settings o = s;
    o.layout = s.layout >= 0 && s.layout <= 2 ? s.layout : d.layout;
    o.columns = std::clamp(s.columns, 1, 8);
    o.groupSize = std::clamp(s.groupSize, 2, 32);
    o.windowSeconds = ClampFinite(s.windowSeconds, kMinWindowSeconds, kMaxWindowSeconds, 1.0);
    o.electrodeScale = ClampFinite(s.electrodeScale, 1e-3, 1e9, d.electrodeScale);
    o.analogScale = ClampFinite(s.analogScale, 1e-3, 1e9, d.analogScale);
    o.filter = s.filter >= 0 && s.filter <= 2 ? s.filter : d.filter;
    ChannelSet set;
    // The set is parsed only to test the text. A readable list stays as typed, an unreadable one
    // becomes the empty list.
    if (!ChannelSetFromText(s.referenceChannels, &set)) {
        o.referenceChannels.clear();
    }
    o.heat = s.heat == 1 ? 1 : 0;
    o.heatMax = ClampFinite(s.heatMax, 1e-6, 1e9, d.heatMax);
    o.spikeFactor = ClampFinite(s.spikeFactor, dsp::CSpikeDetector::kMinFactor,
                                dsp::CSpikeDetector::kMaxFactor, d.spikeFactor);
    return o;
}

bool ChannelSetFromText(const QString& text, ChannelSet* out) {
    ChannelSet set;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        *out = AllElectrodes();
        return true;
    }
    // Empty parts are kept by split, so "1,,3" or a trailing comma fails in toUInt. `*out` is
    // written only on success.
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        if (ends.size() > 2) {
            return false;
        }
        bool ok1 = false;
        bool ok2 = false;
        const uint lo = ends[0].trimmed().toUInt(&ok1);
        const uint hi = ends.size() == 2 ? ends[1].trimmed().toUInt(&ok2) : lo;
        if (!ok1 || (ends.size() == 2 && !ok2) || lo < 1 || hi > kLastElectrode || lo > hi) {
            return false;
        }
        for (uint c = lo; c <= hi; ++c) {
            set.set(c);
        }
    }
    *out = set;
    return true;
}

// Joins runs of neighbours: channels 1 to 8 and 12 give "1-8,12". Channels beyond the electrodes
// are ignored.
QString ChannelSetText(const ChannelSet& set) {
    if ((set & AllElectrodes()) == AllElectrodes()) {
        return {};
    }
    QStringList parts;
    for (std::uint32_t c = 1; c <= kLastElectrode; ++c) {
        if (!set.test(c)) {
            continue;
        }
        std::uint32_t end = c;
        while (end + 1 <= kLastElectrode && set.test(end + 1)) {
            ++end;
        }
        parts << (end == c ? QString::number(c) : QStringLiteral("%1-%2").arg(c).arg(end));
        // Continues after the run; the loop's ++c then steps to end + 1.
        c = end;
    }
    return parts.join(QLatin1Char(','));
}

OverviewLook LookOf(const Settings& s) {
    OverviewLook look;
    look.layout = static_cast<LayoutKind>(s.layout);
    look.columns = static_cast<std::uint32_t>(s.columns);
    look.groupSize = static_cast<std::uint32_t>(s.groupSize);
    look.electrodeScale = s.electrodeScale;
    look.analogScale = s.analogScale;
    look.scroll = s.scroll;
    look.heatMap = s.heatMap;
    look.heat = s.heat == 1 ? HeatKind::SpikeRate : HeatKind::Rms;
    look.heatMax = s.heatMax;
    return look;
}

// Any code other than 1 or 2 means no filter.
StripFilter FilterOf(const Settings& s) {
    return s.filter == 1   ? StripFilter::SpikeBand
           : s.filter == 2 ? StripFilter::FieldPotential
                           : StripFilter::None;
}

}  // namespace vq::overview
