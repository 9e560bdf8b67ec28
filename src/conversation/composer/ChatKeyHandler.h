#pragma once

#include "ui/WindowKeyFilter.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Keyboard handling of the conversation input. While the target (or an item
// inside it) has the keyboard focus:
// - Enter (the main key; the keypad's Enter is not Enter) emits sendRequested
//   and is consumed; with Shift it passes on so the field breaks the line.
//   Ctrl+Enter sends as well.
// - Ctrl+V (or Meta+V, the Command key) emits pasteRequested and passes on,
//   so the field pastes as well.
// Releases and auto-repeats pass on untouched.
//
//     ChatKeyHandler { target: input; onSendRequested: state.send(); onPasteRequested:
//     state.paste() }
class ChatKeyHandler : public WindowKeyFilter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit ChatKeyHandler(QObject *parent = nullptr);

    QQuickItem *target() const;
    void setTarget(QQuickItem *target);
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled);

    enum class Action { passOn, send, paste };
    // The rule for one key press (not a release or auto-repeat).
    static Action classify(int key, Qt::KeyboardModifiers modifiers);

signals:
    void targetChanged();
    void enabledChanged();
    void sendRequested();
    void pasteRequested();

protected:
    bool keyPressed(QKeyEvent *key) override;

private:
    bool targetHasFocus() const;

    QPointer<QQuickItem> _target;
    QMetaObject::Connection _windowConnection;
    bool _enabled = true;
};
