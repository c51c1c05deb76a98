// Handing a file or an address to the desktop: the system opener run as a process with an
// argument list (never through a shell), awaited until it exits; its exit status is ignored.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Opens an absolute file path, a file:, https: or mailto: address, or an http: address on
// 127.0.0.1 with a port, with the desktop's opener.
// Anything else is refused with std::invalid_argument; a failure to start the opener throws
// std::runtime_error with the process error.
QCoro::Task<void> openWithShell(QString target);

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); where no file manager answers there, its folder opens with the desktop's opener.
QCoro::Task<void> revealInFileManager(QString path);

// Test seam: the opener program (default "xdg-open").
void setShellOpenProgram(QString program);
