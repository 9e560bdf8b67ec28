#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Secrets on the clipboard: marked as secret for clipboard managers and taken
// off again after a while, unless something else has been copied meanwhile.
// One per process, so the clearing outlives the screen that copied.
class SensitiveClipboard : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultClearAfterMs = 60 * 1000;

    static SensitiveClipboard &instance();

    // Puts the text on the clipboard and starts the clearing time again.
    void copy(const QString &text);
    // The time a copied secret stays; tests shorten it.
    void setClearAfter(int ms) { _timer.setInterval(ms); }
    int clearAfter() const { return _timer.interval(); }
    bool isPending() const { return _timer.isActive(); }

signals:
    // The time passed; cleared tells whether the secret was still there.
    void expired(bool cleared);

private:
    SensitiveClipboard();
    void expire();

    QTimer _timer;
    QString _copied;
};
