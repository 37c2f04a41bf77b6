#pragma once
// The traces as the channel overview reaches them: a strip clicked for a trace goes through
// the channel lists' own change, as if the user had chosen the channel there (the group-5
// request, its confirmation, the messages and the failure path are theirs).
#include <QPointer>

#include "overview/overview.h"

class COscilloscopeView;

namespace vq::view {

class COverviewTraces final : public overview::ITraceChannels {
  public:
    explicit COverviewTraces(COscilloscopeView& view);

    std::uint32_t ChannelOnTrace(std::uint32_t t) const override;
    bool Offered(std::uint32_t channel) const override;
    bool PutOnTrace(std::uint32_t t, std::uint32_t channel) override;
    bool ChangePending() const override;
    std::array<QColor, 2> TraceColours() const override;

  private:
    QPointer<COscilloscopeView> m_view;  // the view may go before the overview
};

}  // namespace vq::view
