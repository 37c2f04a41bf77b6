#pragma once
// Holds back the link messages posted to the view while a channel change is under way: handled
// in between, OnGroupData and OnChannelInfo would use list positions that no longer match group
// 5's list. Once the change is done they are posted again. The monitor's pending flag stays set
// meanwhile, so only a few messages arrive; repeats of the same result are kept once.
#include <QObject>

#include <functional>
#include <utility>
#include <vector>

#include "link/link.h"

namespace vq::view {

class CLinkMessageHold : public QObject {
  public:
    // `onHeld` runs for each message held (the change may look for its confirmation then).
    CLinkMessageHold(QObject& target, std::function<void()> onHeld)
        : m_target(target), m_onHeld(std::move(onHeld)) {}

    void Begin();
    // Stops holding: `resume` runs first (the listener goes on with the packets of the message
    // it stopped in), then the held messages are posted again.
    void End(const std::function<void()>& resume);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QObject& m_target;
    std::function<void()> m_onHeld;
    bool m_holding = false;
    std::vector<vq::link::LinkResult> m_held;
};

}  // namespace vq::view
