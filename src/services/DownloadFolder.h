#pragma once

#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <optional>

// Copies into the user's Downloads folder. A copy never replaces a file there and never lands
// outside the folder, whatever name it was asked for.
namespace DownloadFolder {

// The Downloads folder: the override when one is set, else the platform's
// (QStandardPaths::DownloadLocation); "" when there is none.
QString directory();
// Sets the folder for tests ("" stands for a platform without one); nullopt restores the
// platform's.
void setDirectoryOverride(std::optional<QString> path);

// Longest file name written, in UTF-8 bytes (a common file-system limit).
inline constexpr int maxNameBytes = 255;

// A single safe file name from any text (a sender's file name, say): control and
// direction-override characters dropped, "/" and "\" turned into "_", white space and dots cut
// from both ends (no hidden files, no "." or ".."), at most maxNameBytes bytes in UTF-8, cut at
// a character boundary with the extension kept. "" comes back as fallback (itself made safe;
// "file" when that is empty too).
QString sanitizeFileName(QStringView name, QStringView fallback = u"file");

// The name for the n-th clash: "name (n).ext" (n >= 1), within maxNameBytes.
QString numberedName(QStringView safeName, int n);

struct SaveResult
{
    enum class Status { saved, noDirectory, failed };
    Status status = Status::failed;
    QString path; // the copy's full path when saved
    QString error; // what went wrong when failed
    bool saved() const { return status == Status::saved; }
    QString fileName() const;
};

// Copies the file at source (read through a symbolic link) into folder under
// sanitizeFileName(name), or the first free numbered name. The file is created exclusively
// (O_EXCL, owner-only mode 0600), so a file or a symbolic link of that name, or one created
// meanwhile, is never replaced or followed. A missing folder is made with its parents (mode
// 0700). A failed copy leaves nothing behind. Blocking: for a worker thread.
SaveResult copyInto(const QString &folder, const QString &source, const QString &name);

// copyInto on a worker thread, with the folder of directory() (noDirectory when it is "").
QCoro::Task<SaveResult> copyIn(QString source, QString name);

} // namespace DownloadFolder
