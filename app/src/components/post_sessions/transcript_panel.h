// The Transcript tab of a session's details page: a search box, the speaker and evidence
// filters, the time span, and the lines as lazily built rows with their screenshots and diagram
// thumbnails, which open in lightboxes. An evidence moment brings its nearest line into view.
#pragma once

#include "components/post_sessions/transcript_entries.h"
#include "components/session/diagram_controller.h"
#include "components/ui/pressable.h"
#include "components/ui/text_controller.h"
#include "model/session.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LazyList;
class LinkButton;
class PremiumTextBox;
class ScrollToTopOverlay;
class SegmentedPickerBase;
class SelectableText;
class TextView;
class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;

// Lays a Mermaid source out; throws on failure. The default is the native core's layout call.
using TranscriptDiagramLayout = std::function<native::DiagramLayout(const QString& source)>;
void setTranscriptDiagramLayout(TranscriptDiagramLayout layout);  // empty: the default

// Per panel: each diagram source laid out once (none when it failed) with its thumbnail picture,
// and each screenshot decoded once at thumbnail size.
struct TranscriptCaches {
  struct Diagram {
    DiagramLayoutPtr layout;
    QImage thumbnail;
  };
  QHash<QString, Diagram> diagrams;
  QHash<quint64, QImage> images;  // key: line index << 16 | attachment index
  int layoutCalls = 0;
  const Diagram& diagram(const QString& source);
};

struct TranscriptPanelProps {
  std::shared_ptr<const std::vector<SpeakerNode>> nodes;
  QString query{};
  std::function<void(const QString&)> onQueryChanged{};
  std::optional<QDateTime> focusTime{};
  std::vector<QDateTime> evidenceTimestamps{};
};

class TranscriptMessage : public QWidget {
  Q_OBJECT
 public:
  TranscriptMessage(const SpeakerNode& node, int index, bool showDiagram, bool isEvidence, bool isFocused,
                    std::shared_ptr<TranscriptCaches> caches, QWidget* parent = nullptr);
  int index() const { return index_; }
  bool isEvidence() const { return isEvidence_; }
  bool isFocused() const { return isFocused_; }
  void setFocused(bool on);
  bool hovered() const { return hovered_; }
  SelectableText* textView() const { return text_; }
  LinkButton* copyButton() const { return copy_; }
  QWidget* diagramThumbnail() const { return diagram_; }
  std::vector<QWidget*> imageThumbnails() const { return images_; }
  QColor background() const;
  const QString& timeText() const { return timeText_; }
  const QString& speakerText() const { return speakerText_; }
  QStringList chipTexts() const;

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  int index_;
  bool ai_;
  bool isEvidence_;
  bool isFocused_;
  bool hovered_ = false;
  struct RowChip {
    QString text;
    QColor color, fill;
  };
  QString timeText_, speakerText_;
  QColor speakerColor_;
  std::vector<RowChip> chips_;
  SelectableText* text_ = nullptr;
  LinkButton* copy_ = nullptr;
  QWidget* diagram_ = nullptr;
  std::vector<QWidget*> images_;
  class Tween* focusTween_;
};

class TranscriptPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TranscriptPanel(TranscriptPanelProps props, QWidget* parent = nullptr);
  ~TranscriptPanel() override;
  // The details page passes new values (no lines or callback: the previous ones); only what
  // changed is redone.
  void rebuild(TranscriptPanelProps props);

  TranscriptFilter filter() const { return filter_; }
  void setFilter(TranscriptFilter filter);
  std::vector<TranscriptFilter> offeredFilters() const;
  QString filterLabel(TranscriptFilter filter) const;
  std::optional<int> focusedIndex() const { return focused_; }
  const std::vector<TranscriptEntry>& shownEntries() const { return shown_; }
  // The row of a line when it is built.
  TranscriptMessage* rowFor(int lineIndex) const;
  // The text of the body when it shows no rows, else empty.
  QString emptyText() const;
  QString spanText() const;
  PremiumTextBox* searchBox() const { return search_; }
  QWidget* searchEditor() const;
  SegmentedPickerBase* filterPicker() const { return picker_; }
  LazyList* list() const { return list_; }
  ScrollToTopOverlay* scrollToTop() const { return toTop_; }
  const TranscriptCaches& caches() const { return *caches_; }
  // How many focus scrolls started (each a first animated stage).
  int focusScrolls() const { return focusScrolls_; }

  static constexpr int kFocusMs = 350;
  static constexpr int kRevealMs = 180;
  static constexpr double kRevealAlignment = 0.12;

 private:
  void refreshRows(bool keepOffset = false);
  void refreshPicker();
  void scheduleFocus();
  void revealFocused();
  const std::vector<SpeakerNode>& nodes() const { return *props_.nodes; }
  int estimate(int position, int width) const;

  TranscriptPanelProps props_;
  std::shared_ptr<TranscriptCaches> caches_ = std::make_shared<TranscriptCaches>();
  TextController searchText_;
  TranscriptFilter filter_ = TranscriptFilter::all;
  std::vector<TranscriptEntry> matched_;  // after the search
  std::vector<TranscriptEntry> shown_;    // after the filter
  int evidenceLines_ = 0;
  std::optional<int> focused_;
  int focusScrolls_ = 0;
  int focusGeneration_ = 0;

  PremiumTextBox* search_ = nullptr;
  SegmentedPickerBase* picker_ = nullptr;
  TextView* span_ = nullptr;
  QStackedLayout* body_ = nullptr;
  TextView* empty_ = nullptr;
  QWidget* listHolder_ = nullptr;
  LazyList* list_ = nullptr;
  ScrollToTopOverlay* toTop_ = nullptr;
};
