#pragma once

// The local core in a temporary application-support and network directory,
// signed in as "Aiko", with quillmere-peer users beside it; a window whose
// page hosts the conversation states (their toasts show there); and those
// states opened as their screens open them.

#include "Befriend.h"
#include "LocalCoreClient.h"
#include "PeerProcess.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/PrivateChatPageState.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "libso/api/History.h"
#include "models/User.h"
#include "ui/Toast.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

class ConversationCore
{
public:
    static constexpr int eventWait = 10000;

    QTemporaryDir root;
    std::unique_ptr<NativeHandler> core;
    QString me;
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;

    QString dir(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

    // Starts the core and signs in; false (with a warning) on failure.
    bool start(QObject *owner)
    {
        const QString failed
            = signInLocalCore(core, root, QStringLiteral("Aiko"), {"peer1", "peer2"});
        if (!failed.isEmpty()) {
            qWarning("%s", qPrintable(failed));
            return false;
        }
        me = Global::currentUserId;

        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine = new QQmlApplicationEngine(owner);
        window = openHostWindow(*engine);
        return window != nullptr;
    }

    // start, with the quillmere-peer user nickname (in dir("peer1")) as a friend; "" when
    // done, else the step that failed.
    QString startWithFriend(
        QObject *owner, PeerProcess &peer, const QString &nickname = QStringLiteral("Ren"))
    {
        if (!start(owner))
            return QStringLiteral("the core did not start or its window did not show");
        if (!peer.start(dir("peer1"), dir("network"), nickname))
            return nickname + QStringLiteral(" did not start: ") + peer.error();
        if (!befriend(peer))
            return nickname + QStringLiteral(" did not become a friend");
        return {};
    }

    // The window the conversation's screens open in, made by engine: a stack whose first page
    // is the host page (hostPageOf); null when it does not show.
    static QQuickWindow *openHostWindow(QQmlApplicationEngine &engine)
    {
        const qsizetype before = engine.rootObjects().size();
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                visible: true; width: 420; height: 720
                StackView {
                    objectName: "rootStack"; anchors.fill: parent
                    initialItem: Item { objectName: "hostPage" }
                }
            })");
        if (engine.rootObjects().size() == before)
            return nullptr;
        auto *shown = qobject_cast<QQuickWindow *>(engine.rootObjects().last());
        return shown && QTest::qWaitForWindowExposed(shown) ? shown : nullptr;
    }
    static QQuickItem *hostPageOf(QQuickWindow *window)
    {
        QList<QQuickItem *> queue {window->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->objectName() == QLatin1String("hostPage"))
                return item;
            queue += item->childItems();
        }
        return nullptr;
    }

    void stop()
    {
        delete engine;
        engine = nullptr;
        setHandler(nullptr);
        core.reset(); // the library itself stays loaded until the process ends
    }

    QQuickItem *page() const { return hostPageOf(window); }

    // The private conversation with peer, started and entered, with the peer's details
    // loaded (a user sees the composer ready only then); null when either does not happen.
    std::unique_ptr<PrivateChatPageState> openPrivate(const PeerProcess &peer)
    {
        return open<PrivateChatPageState>(peer.userId(), peer.nickname());
    }
    // A group's conversation, started and entered; null when the entry does not finish.
    std::unique_ptr<GroupChatPageState> openGroup(const QString &gid, const QString &title)
    {
        return open<GroupChatPageState>(gid, title);
    }

    // The message of the toast on show, or "".
    static QString toast()
    {
        QQuickItem *capsule = currentCapsule();
        return capsule ? capsule->property("message").toString() : QString();
    }

    // A group that owner (a quillmere-peer) creates with the user in it, once the user's core
    // has it; "" when it does not arrive within waitMs.
    QString groupOf(PeerProcess &owner, const QString &name, int waitMs = eventWait)
    {
        const Json created = owner.run(QStringLiteral("create-group %1 %2").arg(name, me));
        if (created.value("code", -1) != 0)
            return QString();
        const QString gid
            = QString::fromStdString(created["data"].value("local_group_id", std::string()));
        const bool arrived = QTest::qWaitFor(
            [&] {
                const Json info = call(M::Groups::pageInfo.name, Json(gid.toStdString()));
                return info.value("code", -1) == 0 && info["data"].is_object()
                    && info["data"]["my_member_info"].value("status", std::string()) == "joined";
            },
            waitMs);
        return arrived ? gid : QString();
    }

    Json call(const char *method, const Json &params)
    {
        const Json answer = handler().callFunc(QString::fromLatin1(method),
            params.is_string() ? QString::fromStdString(params.get<std::string>())
                               : QString::fromStdString(params.dump()));
        return answer;
    }

    // Messages of a chat in the own store, newest first.
    Json storedMessages(const QString &chatId, int limit = 1000)
    {
        return CoreApi::History::page({chatId, limit, {}})
            .value("data", Json::array());
    }

    template<typename State>
    std::unique_ptr<State> open(const QString &chatId, const QString &title)
    {
        auto state = std::make_unique<State>();
        state->setPage(page());
        state->setChatId(chatId);
        state->setTitle(title);
        QSignalSpy entered(state.get(), &ConversationController::enterFinished);
        state->start();
        if (!entered.wait(eventWait)) {
            qWarning("the entry into %s did not finish", qPrintable(chatId));
            return nullptr;
        }
        if constexpr (std::is_same_v<State, PrivateChatPageState>) {
            if (!QTest::qWaitFor([&] { return state->ready(); }, eventWait)) {
                qWarning("the details of %s did not load", qPrintable(chatId));
                return nullptr;
            }
        }
        return state;
    }

    // A friend of the signed-in user.
    bool befriend(PeerProcess &peer)
    {
        return ::befriend(peer, me, [this](const char *m, const std::string &p) { return call(m, Json(p)); },
            eventWait);
    }
};
