#pragma once
// The overview's settings as the profile keeps them, clamped to what the overview can take,
// and the reference's channel list as text ("1-8,12"; "" for every electrode channel).
#include <QString>

#include "overview/overview_engine.h"
#include "overview/overview_render.h"
#include "profile/sections.h"

namespace vq::overview {

using Settings = profile::OverviewSettings;

// Values out of range become the nearest valid one; codes out of range the default.
Settings Clamped(const Settings& settings);

// "1-8, 12" and the like; false for a text that is no such list (empty: every electrode).
bool ChannelSetFromText(const QString& text, ChannelSet* out);
QString ChannelSetText(const ChannelSet& set);

OverviewLook LookOf(const Settings& settings);
StripFilter FilterOf(const Settings& settings);

}  // namespace vq::overview
