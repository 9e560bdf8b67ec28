#pragma once

#include "common/GlobalEvent.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// State of the connection pill: the core's connection state, the last error and
// the server node, from the core's answers and the "wsConnectStatus" events.
// Refreshes when created and whenever the application is resumed.
class ConnectionStatusState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY detailsChanged)
    Q_PROPERTY(QString node READ node NOTIFY detailsChanged)
    Q_PROPERTY(QString label READ label NOTIFY statusChanged)
    Q_PROPERTY(QColor color READ color NOTIFY statusChanged)
    Q_PROPERTY(QString iconSource READ iconSource NOTIFY statusChanged)
    Q_PROPERTY(bool spinning READ spinning NOTIFY statusChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY detailsChanged)
public:
    // LocalDataFault: the network directory may be in reach, but the device's own data cannot be
    // written or read (its disk is full, the account's store is damaged); the error says which.
    enum Status {
        Ready = 0,
        Connecting = 1,
        Connected = 2,
        Failed = 3,
        Closed = 4,
        LocalDataFault = 5
    };
    Q_ENUM(Status)

    explicit ConnectionStatusState(QObject *parent = nullptr);

    int status() const { return _status; }
    // ": " and the last error message, or "".
    QString errorText() const { return _errorText; }
    QString node() const { return _node; }

    // The fixed word of the state ("Ready", "Connecting", "Connected", "Failed",
    // "Closed", "Storage", "Unknown" for any other value).
    QString label() const { return labelFor(_status); }
    QColor color() const { return colorFor(_status); }
    // qrc URL of the state's icon; "" while connecting (a spinner is shown).
    QString iconSource() const { return iconFor(_status); }
    bool spinning() const { return _status == Connecting; }
    // The label, a space and errorText; then a line break and the node when known.
    QString tooltip() const;

    Q_INVOKABLE static QString labelFor(int status);
    Q_INVOKABLE static QColor colorFor(int status);
    Q_INVOKABLE static QString iconFor(int status);

    // Asks the core for the state (CoreApi::System::connectionStatus) and then the node
    // (CoreApi::System::connectedNode); an error answer leaves its field unchanged.
    // Never touches errorText.
    Q_INVOKABLE void refresh();

    // Applies the text of one wsConnectStatus event; false (state kept) when it
    // is not a JSON object or its status is not an integer.
    bool applyStatusEvent(const QString &text);

signals:
    void statusChanged();
    void detailsChanged();

private:
    // A wsConnectStatus payload: only a text is read.
    void onStatusEvent(const QVariant &data);
    void setState(int status, const QString &errorText, const QString &node);

    int _status = Ready;
    QString _errorText;
    QString _node;
    GlobalEventSubscription _subscription;
};
