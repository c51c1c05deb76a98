// The software updater the shell starts on first use and asks for background checks.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace updater {

// Names the updater in error replies.
inline constexpr const char* kErrorCode = "FeedUpdaterError";

struct StartError {
  std::string description;  // a sentence for people
};

// A newer version found by a check; what the program's update dialog shows.
struct Announcement {
  QString version;
  QString notes;
  QUrl downloadUrl;  // https only
  bool required = false;
};
using Announcer = std::function<void(const Announcement&)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // Prepares the updater; an error says why it cannot run. Starting again after a success is a no-op.
  virtual std::optional<StartError> start() = 0;
  // Starts a check and returns at once; the outcome is not reported to the caller.
  virtual void checkInBackground() = 0;
  // Who is told when a check finds a newer version (the shell hands it on to the program's own
  // update dialog, which stands for the update framework's interface here).
  void setAnnouncer(Announcer announcer) { announcer_ = std::move(announcer); }

 protected:
  void announce(const Announcement& a) const {
    if (announcer_) announcer_(a);
  }

 private:
  Announcer announcer_;
};

// Reads a JSON feed {"version": "x.y.z", "url": "https://...", "notes": "...", "required": bool}
// (notes and required may be absent) and announces a newer version.
// The feed address is VANTRELLE_UPDATE_FEED_URL, else the build's; empty means no updates.
class FeedUpdater : public QObject, public Updater {
  Q_OBJECT
 public:
  explicit FeedUpdater(QString feedUrl = configuredFeedUrl(), QObject* parent = nullptr);

  static QString configuredFeedUrl();
  // True when version a.b.c is newer than the running one (numeric parts, missing parts are 0).
  static bool isNewer(const QString& candidate, const QString& current);

  std::optional<StartError> start() override;
  void checkInBackground() override;
  bool started() const { return started_; }

 signals:
  void updateAvailable(const updater::Announcement& announcement);
  void checkFinished();

 private:
  QString feedUrl_;
  QUrl feed_;
  bool started_ = false;
  std::unique_ptr<QNetworkAccessManager> network_;
};

// Owns the updater, created unstarted with the main window.
class UpdaterController {
 public:
  explicit UpdaterController(std::unique_ptr<Updater> updater = nullptr)
      : updater_(updater ? std::move(updater) : std::make_unique<FeedUpdater>()) {}
  Updater& updater() { return *updater_; }

 private:
  std::unique_ptr<Updater> updater_;
};

}  // namespace updater
