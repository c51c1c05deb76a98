// The boxes of the heads-up display that take clicks, published to the native core as 24 slots of
// physical screen pixels: 0-15 ordinary boxes in order, 16 the answer area, 17-23 scroll areas.
// Every pass rewrites all 24, so a box that went away loses its slot at the next pass.
#pragma once

#include "components/session/hud_geometry.h"
#include "components/session/hud_services.h"

#include <engine/lifetime.h>

#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

enum class HotBoxKind { ordinary, answer, scroll };

struct HotBox {
  QRectF rect;  // in overlay (work-area) coordinates
  HotBoxKind kind = HotBoxKind::ordinary;
};

struct HotRectSlot {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const HotRectSlot&) const = default;
};

inline constexpr int kHotRectSlots = 24;
inline constexpr int kOrdinaryHotRectSlotEnd = 15;
inline constexpr int kAnswerHotRectSlot = 16;
inline constexpr int kFirstScrollHotRectSlot = 17;

// The 24 slots for `boxes` in publication order: each cut to the work area, empty ones skipped,
// a full range drops the rest of its kind. Nothing when the geometry is not attached (all zeros).
std::array<HotRectSlot, kHotRectSlots> layoutHotRects(const HudGeometry& geometry, const std::vector<HotBox>& boxes);

// Publishes at most once per frame, after layout: however many changes arrive within a frame,
// one pass of 24 calls runs at its end. Nothing is published while the work area is unknown.
class HotRectSync {
 public:
  using Boxes = std::function<std::vector<HotBox>()>;
  HotRectSync(const HudGeometry& geometry, HudScheduler& scheduler, HudNative::SetHotRect setHotRect, Boxes boxes);
  void schedule();
  bool pending() const { return pending_; }
  // Publishes now (the end-of-frame callback).
  void sync();
  // No further pass runs, also none already scheduled.
  void stop() { lifetime_.end(); }

 private:
  const HudGeometry& geometry_;
  HudScheduler& scheduler_;
  HudNative::SetHotRect setHotRect_;
  Boxes boxes_;
  bool pending_ = false;
  engine::Lifetime lifetime_;
};
