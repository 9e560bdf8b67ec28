/*
 * Keeps one process-wide helper that puts a secret on the system clipboard, remembers it, and when
 * its single-shot timer fires removes it only if the clipboard still shows that text.
 */
#include "identity/backup/SensitiveClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

SensitiveClipboard &SensitiveClipboard::instance()
{
    // Made on first use and parented to the application, so it lives as long as the application
    // object.
    static SensitiveClipboard *clipboard = [] {
        auto *c = new SensitiveClipboard;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return *clipboard;
}

SensitiveClipboard::SensitiveClipboard()
{
    _timer.setSingleShot(true);
    _timer.setInterval(defaultClearAfterMs);
    connect(&_timer, &QTimer::timeout, this, &SensitiveClipboard::expire);
}

void SensitiveClipboard::copy(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    // Clipboard managers that honour it keep no history of the entry.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    _copied = text;
    _timer.start();
}

void SensitiveClipboard::expire()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Another copy in between makes the texts differ, and that entry is left alone.
    const bool stillThere = !_copied.isEmpty() && clipboard->text() == _copied;
    if (stillThere)
        clipboard->clear();
    _copied.fill(QChar(u'\0'));
    _copied.clear();
    emit expired(stillThere);
}
