// The desktop's open and save file dialogs, opened as window-modal dialogs without a nested event
// loop: the task completes when the user answers. Tests queue the next answers instead.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// One existing file with one of `extensions` (without dots); none when cancelled.
QCoro::Task<std::optional<QString>> pickOpenFile(QWidget* context, QString title, QStringList extensions,
                                                 QString typeLabel = {});

// A path to save to, offered with `suggestedName`; `typeLabel` names the file type in the filter.
// The path gets the first extension when the user typed none. None when cancelled.
QCoro::Task<std::optional<QString>> pickSaveFile(QWidget* context, QString title, QString suggestedName,
                                                 QStringList extensions, QString typeLabel = {});

// Tests: the next dialog answers `path` (none: cancelled) without showing anything. Answers are
// used in the order queued.
void queueFileDialogAnswer(std::optional<QString> path);
// Tests: how many dialogs were asked for since the start (answered from the queue or shown).
int fileDialogRequests();
