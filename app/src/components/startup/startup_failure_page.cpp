/*
 * Covers the window with a page that gives the reason start-up failed and offers a single way out.
 * showStartupFailure logs the reason, hides what the host already contains, lays the page over it
 * and then brings the window to the front. The page's button closes that window and asks the
 * application to quit.
 */
#include "components/startup/startup_failure_page.h"

#include "components/startup/startup_style.h"
#include "components/page_surface.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "main_window_ops.h"
#include "theme.h"

#include "window_manager/window_manager.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Info and above are logged by default, so the warning below appears without extra logging rules.
Q_LOGGING_CATEGORY(lcStartup, "vantrelle.startup", QtInfoMsg)
}

StartupFailurePage::StartupFailurePage(const QString& reason, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StartupFailurePage"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(startup_style::kPageMargins);
  outer->setSpacing(startup_style::kSpacing);
  outer->addStretch(1);
  outer->addWidget(new TextView(QStringLiteral("START-UP"), AppText::eyebrow(), this));
  outer->addWidget(new TextView(QStringLiteral("Vantrelle could not start"), AppText::displayMd(), this));
  auto* why = new TextView(reason, defaultTextStyle().withSize(startup_style::kMessageSize), this);
  why->setObjectName(QStringLiteral("StartupFailureReason"));
  // A long reason is limited in lines so that the advice and the button below it keep their place.
  why->setMaxLines(startup_style::kReasonLines);
  outer->addWidget(why);
  outer->addWidget(new TextView(QStringLiteral("Close it and start Vantrelle again. If this keeps happening, "
                                               "install Vantrelle anew."),
                                defaultTextStyle().withColor(AppColors::textSecondary()), this));
  outer->addSpacing(startup_style::kButtonsGap);
  QPointer<QWidget> self(this);
  quit_ = new PremiumButton({.onPressed =
                                 [self] {
                                   // The pointer is checked because the handler is stored in the
                                   // button and must not reach a page that is gone. Closing the
                                   // window alone need not end the program, hence the separate
                                   // quit, which has an effect only while the event loop is
                                   // running.
                                   if (self) self->window()->close();
                                   // Nothing else of the program runs: it ends here.
                                   QCoreApplication::quit();
                                 },
                             .label = QStringLiteral("Quit"),
                             .variant = PremiumButtonVariant::primary},
                            this);
  quit_->setObjectName(QStringLiteral("StartupFailureQuit"));
  // The left alignment keeps the button at its own width; without it the column would stretch it
  // across the page.
  outer->addWidget(quit_, 0, Qt::AlignLeft);
  outer->addStretch(2);
}

void StartupFailurePage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPageSurface(p, this);
}

void showStartupFailure(QWidget* host, const QString& reason) {
  // The log comes before the check for a host, so the reason is recorded even when there is
  // nothing to show it on. noquote writes it without quotation marks and escapes.
  qCWarning(lcStartup).noquote() << "start-up failed:" << reason;
  if (!host) return;
  // Only direct children need hiding, as their own children disappear with them. They are not
  // deleted, and a failure page from an earlier call is hidden here as well.
  for (QWidget* built : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) built->hide();
  auto* page = new StartupFailurePage(reason, host);
  page->setGeometry(host->rect());
  page->show();
  page->raise();
  // The window is shown last, when the page already covers it. The window manager does this if
  // there is one; a failure before it exists falls back to the plain Qt calls.
  if (window_manager::WindowManager* m = mainWindowManager()) {
    m->show();
    m->focus();
  } else {
    host->window()->show();
    host->window()->activateWindow();
  }
}
