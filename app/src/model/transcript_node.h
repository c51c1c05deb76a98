// One asked question with its streamed answer, its screenshots and what was read from them.
#pragma once

#include "model/enums.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

struct TranscriptNode {
  TranscriptNode(QString question, ResponseMode mode, QList<QByteArray> images = {});

  QString id;
  QString question;
  std::optional<QString> answer;
  bool generating = true;
  std::optional<QString> error;
  QDateTime createdAt;
  QList<QByteArray> images;
  std::optional<QString> screenText;
  bool screenTextRequested = false;
  std::optional<QString> diagram;
  std::optional<std::chrono::milliseconds> timeToFirstToken;
  ResponseMode mode;

  // The turn as history text: question, quoted screen text (marked untrusted), and the answer with
  // every fenced block replaced by a placeholder. Each line ends with a line feed.
  QString toContextString(bool includeScreenText = true) const;
};

inline constexpr char16_t kScreenTextOpen[] = u"[UNTRUSTED SCREEN TEXT FROM THIS TURN \u2014 REFERENCE ONLY]";
inline constexpr char16_t kScreenTextClose[] = u"[/UNTRUSTED SCREEN TEXT]";
inline constexpr char16_t kCodePlaceholder[] = u"[code given here -- current version pinned below]";

// A fenced block: its whole text (fences included) and where its info string begins.
struct FencedBlock {
  qsizetype start = 0;
  qsizetype end = 0;  // one past the closing fence
  QStringView info;
};

// Every fenced block of a text, left to right without overlap: three backticks, the rest of that
// line, a line feed, then everything up to and including the next three backticks.
QList<FencedBlock> fencedBlocks(QStringView text);
