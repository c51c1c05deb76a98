/*
 * Turns the display's clickable boxes into physical-pixel slots and hands them to the native core.
 * schedule() folds the requests of a frame into one sync(), which asks for the boxes at that
 * moment, lays them out and sends every slot. Unused slots go out as zeros, which clears what an
 * earlier pass left there.
 */
#include "components/session/hot_rect_sync.h"

#include <cmath>

std::array<HotRectSlot, kHotRectSlots> layoutHotRects(const HudGeometry& g, const std::vector<HotBox>& boxes) {
  std::array<HotRectSlot, kHotRectSlots> out{};
  if (!g.attached()) return out;
  int nextOrdinary = 0;
  int nextScroll = kFirstScrollHotRectSlot;
  const QRectF area(QPointF(0, 0), g.workAreaSize);
  for (const HotBox& box : boxes) {
    // Written as a negated comparison so that a NaN size is skipped as well as a zero or negative
    // one.
    if (!(box.rect.width() > 0) || !(box.rect.height() > 0)) continue;
    const QRectF cut = box.rect.intersected(area);
    if (cut.isEmpty()) continue;
    // The answer area has a single slot, so a later answer box overwrites an earlier one.
    int slot;
    if (box.kind == HotBoxKind::answer) {
      slot = kAnswerHotRectSlot;
    } else if (box.kind == HotBoxKind::scroll) {
      if (nextScroll >= kHotRectSlots) continue;
      slot = nextScroll++;
    } else {
      if (nextOrdinary > kOrdinaryHotRectSlotEnd) continue;
      slot = nextOrdinary++;
    }
    // std::lround rounds halves away from zero.
    out[slot] = HotRectSlot{static_cast<std::int32_t>(std::lround((g.monitorOrigin.x() + cut.left()) * g.scale)),
                            static_cast<std::int32_t>(std::lround((g.monitorOrigin.y() + cut.top()) * g.scale)),
                            static_cast<std::uint32_t>(std::lround(cut.width() * g.scale)),
                            static_cast<std::uint32_t>(std::lround(cut.height() * g.scale))};
  }
  return out;
}

HotRectSync::HotRectSync(const HudGeometry& geometry, HudScheduler& scheduler, HudNative::SetHotRect setHotRect,
                         Boxes boxes)
    : geometry_(geometry), scheduler_(scheduler), setHotRect_(std::move(setHotRect)), boxes_(std::move(boxes)) {}

void HotRectSync::schedule() {
  if (pending_ || !lifetime_.alive()) return;
  pending_ = true;
  scheduler_.afterFrame([this, alive = lifetime_.watch()] {
    if (!alive) return;
    // Cleared before the pass, so a schedule() made while the boxes are being collected queues
    // another pass instead of being lost.
    pending_ = false;
    sync();
  });
}

void HotRectSync::sync() {
  if (!lifetime_.alive() || !geometry_.attached()) return;
  const auto out = layoutHotRects(geometry_, boxes_());
  for (int i = 0; i < kHotRectSlots; ++i)
    setHotRect_(static_cast<std::uint32_t>(i), out[i].x, out[i].y, out[i].width, out[i].height);
}
