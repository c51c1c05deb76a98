/*
 * Creates the node of a newly asked question and later turns it into history text. fencedBlocks()
 * finds the code blocks, and toContextString() cuts them from the answer and leaves a placeholder
 * for each.
 */
#include "model/transcript_node.h"

#include <QUuid>

namespace {

bool isBlank(const std::optional<QString>& s) { return !s || s->trimmed().isEmpty(); }

}  // namespace

TranscriptNode::TranscriptNode(QString q, ResponseMode m, QList<QByteArray> imgs)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      question(std::move(q)),
      createdAt(QDateTime::currentDateTime()),
      images(std::move(imgs)),
      mode(m) {}

QList<FencedBlock> fencedBlocks(QStringView text) {
  QList<FencedBlock> out;
  qsizetype from = 0;
  while (true) {
    const qsizetype open = text.indexOf(u"```", from);
    if (open < 0) break;
    const qsizetype lineEnd = text.indexOf(u'\n', open + 3);
    // A block whose first line or closing fence is still missing ends the scan, so a half-streamed
    // block stays ordinary text.
    if (lineEnd < 0) break;
    const qsizetype close = text.indexOf(u"```", lineEnd + 1);
    if (close < 0) break;
    // For "```cpp\nx\n```" open is 0, lineEnd 6 and close 9, giving end 12 and info "cpp". The
    // info is a view, so the text must outlive the list.
    out.append(FencedBlock{open, close + 3, text.mid(open + 3, lineEnd - open - 3)});
    from = close + 3;
  }
  return out;
}

QString TranscriptNode::toContextString(bool includeScreenText) const {
  QString out;
  const QString q = question.trimmed();
  if (!q.isEmpty()) {
    out += q;
    out += u'\n';
  }
  if (includeScreenText && !isBlank(screenText)) {
    out += kScreenTextOpen;
    out += u'\n';
    QString body = screenText->trimmed();
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QStringView line : QStringView(body).split(u'\n')) {
      // The prefix keeps a screen line that imitates the closing marker from reading as the real
      // one.
      out += u"> ";
      out += line;
      out += u'\n';
    }
    out += kScreenTextClose;
    out += u'\n';
  }
  if (!isBlank(answer)) {
    QString replaced;
    qsizetype pos = 0;
    for (const FencedBlock& b : fencedBlocks(*answer)) {
      replaced += QStringView(*answer).mid(pos, b.start - pos);
      replaced += kCodePlaceholder;
      pos = b.end;
    }
    replaced += QStringView(*answer).mid(pos);
    replaced = replaced.trimmed();
    if (!replaced.isEmpty()) {
      out += u"Candidate: ";
      out += replaced;
      out += u'\n';
    }
  }
  return out;
}
