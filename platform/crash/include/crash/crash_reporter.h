// The crash-report client. It receives no explicit reports: it sees every error that nothing
// catches (the root handler of detached tasks, std::terminate, fatal signals), writes each as a
// report file in its directory and sends the files to the configured address on the next start.
// A report holds the error's type and text, where it escaped, the release, the signed-in uid and,
// only when enabled, breadcrumbs of log lines; no environment, no tokens.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace crash {

struct CrashOptions {
  // Where reports go: "<scheme>://<public key>@<host>[:port]/<project>"; empty keeps them on disk.
  QString dsn;
  // Empty: "crash_reports" under the application data directory.
  QString reportsDirectory;
  QString release;
  // When on, log lines (debug ones included) are kept as breadcrumbs in reports.
  bool printBreadcrumbs = true;
};

// Installs the handlers, starts sending pending reports when a dsn is set (without waiting), then
// runs `appRunner` and completes when it completes; its failure is passed on.
QCoro::Task<void> start(CrashOptions options, std::function<QCoro::Task<void>()> appRunner);

// The user id of later reports; none clears it.
void setUser(const std::optional<QString>& uid);
std::optional<QString> user();

// Writes a report of an error that nothing caught and logs it; the process goes on.
void captureUncaught(std::exception_ptr error, const std::string& where);

// Report files waiting to be sent, oldest first.
QStringList pendingReports();
QString reportsDirectory();

// Sends every pending report to the dsn; each one the service accepts (2xx) is deleted. Answers
// how many were sent.
QCoro::Task<int> sendPendingReports();

// The address a dsn posts to and the key it carries; empty url for a dsn that is not one.
struct Endpoint {
  QString url;
  QString publicKey;
};
Endpoint endpointOf(const QString& dsn);

// Removes what looks like a credential from a text that goes into a report.
QString scrubSecrets(QString text);

// Tests: forget the handlers and options so that start() can run again.
void resetForTesting();

}  // namespace crash
