#pragma once

#include "common/GlobalEvent.h"
#include "settings/SettingWriter.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// State of the appearance screen: the theme mode, link previews and the desktop
// three-column layout. Each change shows and is written at once (SettingWriter);
// the theme and layout changes are announced with uiThemeUpdate once the store
// has taken them. A write the store refuses is reported and the stored value is
// shown again.
class AppearancePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // 0 follow the system, 1 dark, 2 light.
    Q_PROPERTY(int themeMode READ themeMode NOTIFY valuesChanged)
    Q_PROPERTY(bool linkPreviewEnabled READ linkPreviewEnabled NOTIFY valuesChanged)
    Q_PROPERTY(bool threeColumnLayout READ threeColumnLayout NOTIFY valuesChanged)
public:
    explicit AppearancePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    int themeMode() const { return _themeMode; }
    bool linkPreviewEnabled() const { return _linkPreview; }
    bool threeColumnLayout() const { return _threeColumn; }

    // The stored layout setting: true unless a boolean false is stored.
    static bool desktopThreeColumnSetting();

    // A theme tile was tapped (also the selected one).
    Q_INVOKABLE void selectThemeMode(int mode);
    Q_INVOKABLE void setLinkPreviewEnabled(bool on);
    Q_INVOKABLE void setThreeColumnLayout(bool on);
    // Reads the three values from the stores again.
    Q_INVOKABLE void reload();

signals:
    void pageChanged();
    void valuesChanged();
    // A write has been answered (tests).
    void writeFinished(bool ok);

private:
    template<typename T> void show(T &field, const T &value);

    QPointer<QQuickItem> _page;
    int _themeMode = 0;
    bool _linkPreview = true;
    bool _threeColumn = true;
    // While a write is under way, its value is shown in place of the stored one.
    SettingWriter<int> _themeWriter;
    SettingWriter<bool> _linkPreviewWriter;
    SettingWriter<bool> _threeColumnWriter;
    GlobalEventSubscription _events;
};
