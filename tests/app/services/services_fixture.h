// Small builders for stored sessions, shared by the services tests.
#pragma once

#include "model/session.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace services_test {

inline QDateTime utc(int h, int m, int s = 0, int ms = 0) {
  return QDateTime(QDate(2026, 4, 1), QTime(h, m, s, ms), QTimeZone::utc());
}

inline SpeakerNode line(Speaker who, std::optional<QString> text, std::optional<QDateTime> at = std::nullopt,
                        std::optional<QString> diagram = std::nullopt) {
  SpeakerNode n;
  n.speaker = who;
  n.text = std::move(text);
  n.timestamp = std::move(at);
  n.diagramSource = std::move(diagram);
  return n;
}

inline SpeakerNode withImages(SpeakerNode n, std::vector<std::optional<QByteArray>> images) {
  std::vector<ImageAttachment> list;
  for (auto& bytes : images) list.push_back(ImageAttachment{bytes});
  n.images = std::move(list);
  return n;
}

inline Session session(std::vector<SpeakerNode> nodes) {
  Session s;
  s.id = QStringLiteral("sess-1");
  s.title = QStringLiteral("Platform loop");
  s.transcript = Transcript{std::move(nodes)};
  return s;
}

// A JPEG of the given size, filled with one colour and a darker band, so pages show where it sits.
inline QByteArray jpeg(int width, int height, QColor color) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(color);
  for (int y = height / 3; y < 2 * height / 3; ++y)
    for (int x = 0; x < width; ++x) img.setPixelColor(x, y, color.darker(160));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", 85);
  return out;
}

}  // namespace services_test
