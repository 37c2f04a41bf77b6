#pragma once
// "Stay open when the acquisition stops": instead of closing, the view keeps its history and
// pauses, and this watch looks for the acquisition application to come back, then attaches
// the link again, restarts the monitor and asks for the traces' channels once more.
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

#include "link/link_layout.h"

class COscilloscopeView;
class QTimer;

namespace vq::view {

inline constexpr const char* kAcquisitionStoppedText =
    "The acquisition stopped: the display is paused, the history is kept. Waiting for the "
    "acquisition application to start again.";
inline constexpr const char* kAcquisitionBackText =
    "The acquisition application started again and the oscilloscope is attached to it. Play "
    "shows it live (and starts a new history).";

// The profile's setting (off: the program ends with the acquisition, as it always has).
bool StayOpenSetting();
void StoreStayOpenSetting(bool on);

class CAcquisitionWatch : public QObject {
  public:
    static constexpr int kPollMs = 500;

    explicit CAcquisitionWatch(COscilloscopeView& view);

    // The monitor has stopped because the acquisition application has gone.
    void OnGone();
    // True from OnGone until the link is attached again.
    bool Waiting() const { return m_waiting; }

  private:
    void Poll();
    void SetStatus(const char* text);

    COscilloscopeView& m_view;
    // The display draws from the session's colour table, which goes with its areas.
    std::array<std::uint32_t, vq::link::kColorTableWords> m_colors{};
    QTimer* m_timer = nullptr;
    bool m_waiting = false;
};

}  // namespace vq::view
