#pragma once
// The cursors and measurements as a service, for what reaches them from outside the window
// (the remote interface): each operation does what the matching control does.
#include <array>
#include <cstdint>

#include "measure/cursor_model.h"
#include "measure/cursor_readout.h"
#include "measure/scope_state.h"
#include "measure/span_statistics.h"

namespace vq::measure {

class IMeasureService {
  public:
    virtual ~IMeasureService() = default;
    IMeasureService() = default;
    IMeasureService(const IMeasureService&) = delete;
    IMeasureService& operator=(const IMeasureService&) = delete;

    virtual ScopeState Scope() const = 0;
    // Each trace as the readout reads it, and the panel's levels as raw crossing levels.
    virtual std::array<ReadoutTrace, 2> Readout(const ScopeState& s) const = 0;
    virtual std::array<CrossingLevel, 2> CrossingLevels(const ScopeState& s) const = 0;

    virtual CCursorModel& Cursors() = 0;
    virtual bool CursorsOn() const = 0;
    // As the View > Cursors command.
    virtual void ShowCursors(bool on) = 0;
    // As the panel's trace list.
    virtual void SetCursorTrace(std::uint32_t t) = 0;

    // The crossing level of trace t as the panel shows it; setting it is typing it there (the
    // field keeps it within its range and decimals).
    virtual double Level(std::uint32_t t) const = 0;
    virtual Slope LevelSlope(std::uint32_t t) const = 0;
    virtual void SetLevel(std::uint32_t t, double level, Slope slope) = 0;

    // Recomputes the readout and the measurements now.
    virtual void Refresh() = 0;
};

}  // namespace vq::measure
