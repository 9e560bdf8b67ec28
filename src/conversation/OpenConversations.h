#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The conversations that a conversation screen shows now, as the QML
// singleton OpenConversations: the conversation list marks their rows. A
// screen adds its conversation when it opens it and takes it out when it
// closes it or switches to another; two screens may show one conversation.
class OpenConversations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList chatIds READ chatIds NOTIFY changed)
    // How many conversations are open; a binding that asks isOpen reads it to follow changes.
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    static OpenConversations &instance();
    static OpenConversations *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QStringList chatIds() const { return _counts.keys(); }
    int count() const { return int(_counts.size()); }
    Q_INVOKABLE bool isOpen(const QString &chatId) const { return _counts.contains(chatId); }

    void add(const QString &chatId);
    void remove(const QString &chatId);

signals:
    void changed();

private:
    // Not constructible from QML: the engine takes the one instance (create).
    OpenConversations() = default;
    QHash<QString, int> _counts;
};
