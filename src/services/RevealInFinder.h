#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Shows a file in the desktop's file manager: selected, through the session
// bus's org.freedesktop.FileManager1 where there is one, else by opening the
// folder that holds it with the opener program, which gets the folder's
// absolute path as a single argument (never through a shell). Completes when the program has finished (or after
// a while, leaving it to run); its output and exit status are not examined.
// Answers false when the program could not be started.
QCoro::Task<bool> revealInFinder(QString filePath);

// The opener program ("xdg-open"), settable for tests.
void setRevealOpener(const QString &program);
QString revealOpener();
