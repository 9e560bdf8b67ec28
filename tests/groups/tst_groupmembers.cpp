// The member screens (members, administrators, bans), the join requests, the group list, the
// invitations and the user's applications, over a fake core.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "ui/Toast.h"
#include "groups/GroupJoinRequestsPageState.h"
#include "groups/GroupScreenReads.h"
#include "groups/GroupListPageState.h"
#include "groups/InviteMemberPageState.h"
#include "groups/MyGroupApplicationsPageState.h"
#include "groups/GroupAdminManagePageState.h"
#include "groups/GroupBannedMembersPageState.h"
#include "groups/GroupMemberManagePageState.h"
#include "gen_l10n/L10n.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include "theme/Theme.h"
#include <QScopeGuard>
#include <QtTest>

namespace {

// Builds one row in the shape of the core's member list, with an empty avatar address and an empty
// group nickname unless one is given.
Json member(const char *id, const char *nickname, const char *role, const char *groupNickname = "")
{
    Json m = Json::object();
    m["user_id"] = id;
    m["nickname"] = nickname;
    m["avatar_url"] = "";
    m["group_nickname"] = groupNickname;
    m["role"] = role;
    return m;
}

// Six rows: the owner u0, the admin u3 and four plain members. u2's group nickname "Dan" is what
// the filter test finds with "AN".
Json fiveMembers()
{
    return Json::array({member("u0", "Olga", "owner"), member("u1", "Anna", "member"),
        member("u2", "Bo", "member", "Dan"), member("u3", "Cleo", "admin"),
        member("u4", "Ed", "member"), member("u5", "Fay", "member")});
}

// The spy is made before waiting, so an answered signal emitted during the wait is caught. QVERIFY
// only returns from this helper, so a timeout fails the test but the caller's remaining lines
// still run.
template<typename State> void waitAnswered(State &s)
{
    QSignalSpy spy(&s, &State::answered);
    QVERIFY(spy.wait(1000));
}

// Collects one field from each row's map, in row order; a row lacking the key gives an empty
// string.
QStringList variantIds(const QVariantList &rows, const char *key)
{
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value(QString::fromLatin1(key)).toString();
    return out;
}

} // namespace

class TestGroupMembers : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // The rows that both the paged member-list fake and the banned-members fake answer from; init
    // resets them to fiveMembers before each test.
    Json memberList;
    // The member list's pages as the core cuts them (at most this many a page), and the page
    // refused (its offset; -1: none).
    int memberPageCut = 1000;
    int refusedPageAt = -1;
    // Where a page says the next starts; -1 as the core does.
    int nextOffsetOverride = -1;
    // A single answer shared by all seven action methods registered in initTestCase; init sets it
    // to success.
    Json actionAnswer;
    // Answers to pendingJoinRequests, used up one per call; once empty, each further call gets an
    // empty array.
    QList<Json> requestPages;
    // Answers to myApplications, used up one per call in the same way as requestPages.
    QList<Json> applicationPages;
    // The outcome per invitee id; an id that is absent here is invited successfully.
    QHash<QString, bool> inviteOk;

    // The window of that screen for group g1, once shown; null when it does not show.
    static QQuickWindow *openPage(
        QQmlApplicationEngine &engine, const QString &screen, const QString &more = QString())
    {
        // The import path lets the generated QML find the page types in resources. The extra text
        // in `more` lands inside the braces, so it must start with "; ".
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(pageWindowQml(screen + QStringLiteral(" { localGroupId: \"g1\"") + more
            + QStringLiteral(" }"), 420, 720));
        // The caller owns the returned window. A window that loads but is never exposed yields
        // null rather than a half-shown page.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    // A page of the member list as the core answers it: {members, next_offset, total}.
    Json memberListPage(const QString &params)
    {
        // Parsing without exceptions turns bad text into a discarded value. That value fails
        // is_object, so it becomes a 400 instead of throwing inside the fake.
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        if (!p.is_object() || !p["local_group_id"].is_string())
            return ScreenFake::fail(400, "the parameters are not an object");
        // The limit is the smaller of the one asked for (1000 by default) and memberPageCut. With
        // a cut of 2 and six rows, offsets 0, 2 and 4 each return two rows, and offset 4 gets no
        // next_offset because 4+2 is not below 6.
        const int offset = p.value("offset", 0);
        const int limit = std::min(p.value("limit", 1000), memberPageCut);
        // The refusal matches one exact offset. refusedPageAt 2 therefore lets the first page
        // through and fails the second, once rows have already arrived.
        if (offset == refusedPageAt)
            return ScreenFake::fail(403, "You are not a member of this group.");
        Json page = Json::array();
        for (int i = offset; i < int(memberList.size()) && i < offset + limit; ++i)
            page.push_back(memberList[i]);
        // total is always the whole list's size, whatever page was asked for.
        Json data {{"members", page}, {"total", memberList.size()}};
        // An override writes next_offset even on the last page. With 0, every page points back to
        // the start, so the list never ends by itself.
        if (nextOffsetOverride >= 0)
            data["next_offset"] = nextOffsetOverride;
        else if (offset + limit < int(memberList.size()))
            data["next_offset"] = offset + limit;
        return ScreenFake::ok(data);
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        // The handlers are installed once for the whole case and read the fields through this, so
        // each test steers them just by setting fields.
        fake.async.insert(nameOf(M::Groups::memberList),
            [this](const QString &params) { return memberListPage(params); });
        fake.async.insert(nameOf(M::Groups::bannedMembers), [this](const QString &) {
            // The banned list is not paged: it ignores its parameters, returns all of memberList,
            // and is refused only when refusedPageAt is 0.
            return refusedPageAt == 0 ? ScreenFake::fail(403, "You are not a member of this group.")
                                      : ScreenFake::ok(memberList);
        });
        // Removal, unblocking, both role changes and the three join-request actions all answer
        // with actionAnswer.
        for (const char *m : {M::Groups::removeMember.name, M::Groups::unblockMembers.name,
                 M::Groups::promoteToAdmin.name, M::Groups::revokeAdmin.name, M::Groups::approveJoinRequest.name,
                 M::Groups::rejectJoinRequest.name, M::Groups::ignoreJoinRequest.name})
            fake.async.insert(QString::fromLatin1(m), [this](const QString &) { return actionAnswer; });
        fake.async.insert(nameOf(M::Groups::pendingJoinRequests), [this](const QString &) {
            return requestPages.isEmpty() ? ScreenFake::ok(Json::array()) : requestPages.takeFirst();
        });
        fake.async.insert(nameOf(M::Groups::myApplications), [this](const QString &) {
            return applicationPages.isEmpty() ? ScreenFake::ok(Json::array())
                                              : applicationPages.takeFirst();
        });
        // The invite fake reads invitee_user_id from the parameters and fails only for ids that
        // inviteOk maps to false.
        fake.async.insert(nameOf(M::Groups::inviteMember), [this](const QString &params) {
            const Json p = Json::parse(params.toStdString());
            const QString id = QString::fromStdString(p["invitee_user_id"].get<std::string>());
            return inviteOk.value(id, true) ? ScreenFake::ok() : ScreenFake::fail(400, "no");
        });
        // Only "known" gets a display name; any other id gets a success with no name, which the
        // join-request test expects to show as the raw id.
        fake.sync.insert(nameOf(M::Contacts::displayName), [](const QString &id) {
            return id == QLatin1String("known") ? ScreenFake::ok("Known Person") : ScreenFake::ok();
        });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    // Runs before every test function and puts back each field that tests change, so no test sees
    // another's settings.
    void init()
    {
        fake.calls.clear();
        memberList = fiveMembers();
        memberPageCut = 1000;
        refusedPageAt = -1;
        nextOffsetOverride = -1;
        actionAnswer = ScreenFake::ok(3);
        requestPages.clear();
        applicationPages.clear();
        inviteOk.clear();
    }

    // The model holds all six rows, owner included. Toggling the owner selects nothing, and
    // select-all counts only the five others.
    void ownerIsNeverSelectable()
    {
        GroupMemberManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.setProperty("canManage", true);
        s.start();
        waitAnswered(s);
        QCOMPARE(s.model()->count(), 6);
        s.toggle(QStringLiteral("u0"));
        QCOMPARE(s.selectedCount(), 0);
        // Two of five picked: select-all takes all five; again: none.
        s.toggle(QStringLiteral("u2"));
        s.toggle(QStringLiteral("u4"));
        s.toggleSelectAll();
        QCOMPARE(s.selectedCount(), 5);
        QVERIFY(!s.model()->selection().contains(QStringLiteral("u0")));
        s.toggleSelectAll();
        QCOMPARE(s.selectedCount(), 0);
    }

    // The search matches nickname or group nickname regardless of case, so "AN" finds Anna and Bo
    // (group nickname Dan). Select-all acts only on the two shown rows.
    void selectionSurvivesTheFilter()
    {
        GroupMemberManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.setProperty("canManage", true);
        s.start();
        waitAnswered(s);
        // "AN" finds Anna and the member whose group nickname is Dan.
        s.search(QStringLiteral("AN"));
        QCOMPARE(s.model()->count(), 2);
        s.toggleSelectAll();
        // Clearing the search brings back all six rows and keeps the selection made under the
        // filter, in its order.
        s.search(QString());
        QCOMPARE(s.model()->count(), 6);
        QCOMPARE(s.model()->selection(), QStringList({"u1", "u2"}));
    }

    void removalSendsTheSelectionInOrder_data()
    {
        QTest::addColumn<bool>("ban");
        QTest::newRow("without ban") << false;
        QTest::newRow("with ban") << true;
    }
    // The ids go out in the order they were picked (u5 before u1), not in list order.
    // permanent_ban is sent as a JSON boolean either way.
    void removalSendsTheSelectionInOrder()
    {
        QFETCH(bool, ban);
        GroupMemberManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.setProperty("canManage", true);
        s.start();
        waitAnswered(s);
        s.toggle(QStringLiteral("u5"));
        s.toggle(QStringLiteral("u1"));
        s.setPermanentBan(ban);
        QCOMPARE(s.removeConfirmText(), QStringLiteral("Remove 2 selected members?"));
        s.removeSelected();
        waitAnswered(s);
        QCOMPARE(fake.callsOf(M::Groups::removeMember),
            QStringList {QStringLiteral(R"({"local_group_id":"g1","member_user_ids":["u5","u1"],"permanent_ban":%1})")
                    .arg(ban ? "true" : "false")});
    }

    // Without canManage, both toggling one row and select-all leave the selection empty.
    void withoutRightsNothingIsSelectable()
    {
        GroupMemberManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.setProperty("canManage", false);
        s.start();
        waitAnswered(s);
        s.toggle(QStringLiteral("u1"));
        s.toggleSelectAll();
        QCOMPARE(s.selectedCount(), 0);
    }

    // The owner is left out of this screen, so five rows. The count line reads one admin out of
    // those five.
    void adminsWithoutTheOwner()
    {
        GroupAdminManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        QCOMPARE(s.model()->count(), 5);
        QCOMPARE(s.countLine(), QStringLiteral("Admin 1 / 5"));
        // Confirming for an existing admin (u3) warns about the group key; for a member the
        // question names them by nickname.
        QVERIFY(s.confirmText(QStringLiteral("u3")).contains(QStringLiteral("rotate the group key")));
        QCOMPARE(s.confirmText(QStringLiteral("u1")), QStringLiteral("Set Anna as admin?"));
    }

    // The administrators' screen as the owner sees it: the count clear of the edge, every
    // member's shield plain to see, and Enter in the question does what its button does.
    void adminScreenShowsRolesAndTakesEnter()
    {
        QQmlApplicationEngine engine;
        std::unique_ptr<QQuickWindow> window(openPage(engine, QStringLiteral("GroupAdminManagePage")));
        QVERIFY(window);
        QQuickItem *count = nullptr;
        QTRY_VERIFY((count = findVisible(window->contentItem(), QStringLiteral("adminCountLine"))));
        QCOMPARE(count->property("text").toString(), QStringLiteral("Admin 1 / 5"));
        // The count line's box is mapped to scene coordinates so that its right edge can be held
        // at least 16 px inside the window.
        const QRectF line = count->mapRectToScene(QRectF(0, 0, count->width(), count->height()));
        QVERIFY2(line.right() <= window->width() - 16, qPrintable(QString::number(line.right())));
        QList<QQuickItem *> shields;
        // The assignment inside QTRY_COMPARE repeats on each retry, so shields ends up holding the
        // list found when five are shown.
        QTRY_COMPARE((shields = shownAll(window->contentItem(), QStringLiteral("adminShield"))).size(), 5);
        int members = 0;
        // Shields drawn in the primary colour are passed over. Every other one must be in
        // secondaryText and at least half opaque, and four such rows (u1, u2, u4, u5) are
        // expected.
        for (QQuickItem *shield : shields) {
            if (shield->property("color").value<QColor>() == Theme::instance().primary())
                continue;
            ++members;
            QCOMPARE(shield->property("color").value<QColor>(), Theme::instance().secondaryText());
            QVERIFY(shield->opacity() >= 0.5);
        }
        QCOMPARE(members, 4);
        PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("manage-admins"));

        QQuickItem *anna = nullptr;
        // Anna's row is found by its userId property, not by its position in the list.
        for (QQuickItem *row : shownAll(window->contentItem(), QStringLiteral("adminRow")))
            if (row->property("userId").toString() == QLatin1String("u1"))
                anna = row;
        QVERIFY(anna);
        click(window.get(), anna);
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("adminConfirmDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Return is pressed with the dialog open and must send the same promotion its confirm
        // button would, then close the dialog.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(fake.callsOf(M::Groups::promoteToAdmin),
            QStringList {QStringLiteral(R"({"local_group_id":"g1","target_user_id":"u1"})")});
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The confirmations' buttons through the screens: the destructive ones read in the theme's
    // error colour, the others keep theirs, in both themes.
    void confirmationButtonColours_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("dark");
        // Every case is added twice, once per theme, with the theme in the row's name.
        for (bool dark : {false, true}) {
            const char *theme = dark ? " (dark)" : " (light)";
            QTest::addRow("remove members%s", theme)
                << "GroupMemberManagePage" << "u1" << "removeConfirm" << "error" << dark;
            QTest::addRow("remove members, cancel%s", theme)
                << "GroupMemberManagePage" << "u1" << "removeCancel" << "textButtonForeground" << dark;
            QTest::addRow("remove admin%s", theme)
                << "GroupAdminManagePage" << "u3" << "adminConfirm" << "error" << dark;
            QTest::addRow("set as admin%s", theme)
                << "GroupAdminManagePage" << "u1" << "adminConfirm" << "primary" << dark;
            QTest::addRow("admin, cancel%s", theme)
                << "GroupAdminManagePage" << "u3" << "adminCancel" << "textButtonForeground" << dark;
        }
    }
    void confirmationButtonColours()
    {
        QFETCH(QString, screen);
        QFETCH(QString, userId);
        QFETCH(QString, button);
        QFETCH(QString, role);
        QFETCH(bool, dark);
        // The current theme mode is saved and the scope guard restores it even when a check fails
        // partway through.
        const auto was = KVStorePublic::ThemeMode(Theme::instance().themeMode());
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        const auto restore = qScopeGuard([was] { Theme::instance().setThemeMode(was); });
        QQmlApplicationEngine engine;
        // Only the members' screen needs canManage: true, because its confirmation comes from
        // removing a selection.
        const bool members = screen == QLatin1String("GroupMemberManagePage");
        std::unique_ptr<QQuickWindow> window(
            openPage(engine, screen, members ? QStringLiteral("; canManage: true") : QString()));
        QVERIFY(window);
        const QString rowName = members ? QStringLiteral("memberRow") : QStringLiteral("adminRow");
        QQuickItem *row = nullptr;
        // The immediately invoked lambda runs again on each retry, until a shown row carries the
        // wanted userId.
        QTRY_VERIFY((row = [&]() -> QQuickItem * {
            for (QQuickItem *r : shownAll(window->contentItem(), rowName))
                if (r->property("userId").toString() == userId)
                    return r;
            return nullptr;
        }()));
        click(window.get(), row);
        // On the members' screen, clicking the row only selects it, and the Remove button opens
        // the question. On the administrators' screen, the row click opens the question itself.
        if (members) {
            QQuickItem *remove = nullptr;
            QTRY_VERIFY((remove = findVisible(window->contentItem(), QStringLiteral("removeButton")))
                && remove->isEnabled());
            click(window.get(), remove);
        }
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = anywhere(window.get(), button.toLatin1().constData())));
        QTRY_VERIFY(shown->isEnabled());
        // role names a Theme property read at run time. The validity check catches a role name
        // that Theme has no colour for.
        const QColor expected = Theme::instance().property(role.toLatin1().constData()).value<QColor>();
        QVERIFY(expected.isValid());
        QTRY_COMPARE(drawnTextColour(shown), expected);
        // Screenshots are taken only in the light theme and only for buttons that are not cancel
        // buttons.
        if (!dark && role != QLatin1String("textButtonForeground"))
            PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("confirm-") + button + u'-' + userId);
    }

    // The count line is worded in C++; an open screen shows it in the new language at once.
    void adminCountFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << QStringLiteral("ja");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    }

    void adminCountFollowsTheLanguage()
    {
        QFETCH(QString, code);
        QQmlApplicationEngine engine;
        std::unique_ptr<QQuickWindow> window(openPage(engine, QStringLiteral("GroupAdminManagePage")));
        QVERIFY(window);
        QQuickItem *count = nullptr;
        QTRY_VERIFY((count = findVisible(window->contentItem(), QStringLiteral("adminCountLine"))));
        QCOMPARE(count->property("text").toString(), QStringLiteral("Admin 1 / 5"));

        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QVERIFY(L10n::instance().setLocaleCode(code));
        const AppLocalizations &table = lookupAppLocalizations(*localeFromCode(code));
        // The translated word must differ from "Admin"; otherwise the change of language could not
        // be seen in the line.
        QVERIFY(table.admin() != QLatin1String("Admin"));
        // The line is the translated admin word followed by the same " 1 / 5" counts.
        QTRY_COMPARE(count->property("text").toString(), table.admin() + QStringLiteral(" 1 / 5"));
        if (code == QLatin1String("zh_TW")) {
            PageTest::screenshotThemes(window.get(), QStringLiteral("manage-admins-zh_TW"));
        }
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("Admin 1 / 5"));
    }

    // The members' screen names the owner and the administrators under their names.
    void memberScreenMarksOwnerAndAdmins()
    {
        QQmlApplicationEngine engine;
        std::unique_ptr<QQuickWindow> window(openPage(engine, QStringLiteral("GroupMemberManagePage")));
        QVERIFY(window);
        QStringList marks;
        // Two role labels are expected, for the owner u0 and the admin u3; plain members carry
        // none.
        QTRY_COMPARE((marks = [&] {
            QStringList out;
            for (QQuickItem *label : shownAll(window->contentItem(), QStringLiteral("memberRoleLabel")))
                out << label->property("text").toString();
            return out;
        }()).size(), 2);
        // Sorted first, because the order in which the labels are found is not fixed.
        marks.sort();
        QCOMPARE(marks, (QStringList {QStringLiteral("Admin"), QStringLiteral("Owner")}));
        PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("manage-members"));
    }

    // The screen is titled, in each language, beside its search field; with members selected
    // the title counts them.
    void memberScreenIsTitled_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("English") << "en" << "Manage Members";
        QTest::newRow("Japanese") << "ja" << "メンバーを管理";
    }
    void memberScreenIsTitled()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        // The language is set before the page loads, so the first title shown is already in that
        // language.
        L10n::instance().setLocaleCode(language);
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(pageWindowQml(
            QStringLiteral("GroupMemberManagePage { localGroupId: \"g1\"; canManage: true }"), 420, 720));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)));
        QVERIFY(window && QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = findVisible(window->contentItem(), QStringLiteral("pageTitle"))));
        QCOMPARE(shown->property("text").toString(), title);
        QQuickItem *search = findVisible(window->contentItem(), QStringLiteral("memberSearchField"));
        QVERIFY(search);
        QVERIFY(search->width() > 100);
        // The title must have width and must end at or before the search field's left edge.
        QVERIFY(shown->width() > 0 && shown->mapToScene({shown->width(), 0}).x() <= search->mapToScene({0, 0}).x());
        auto *state = window->findChild<GroupMemberManagePageState *>();
        QVERIFY(state);
        QTRY_VERIFY(state->model()->rowCount() > 0);
        // After select-all, the title turns into the translated count of selected members, and the
        // search field hides.
        state->toggleSelectAll();
        QTRY_COMPARE(shown->property("text").toString(), L10n::instance().tr().selected(state->selectedCount()));
        QVERIFY(!search->isVisible());
    }

    // The list comes in as many pages as the core cuts it into, each asked from where the
    // last ended.
    void memberListIsReadPageByPage()
    {
        // With a cut of 2, the six rows arrive as three pages, asked at offsets 0, 2 and 4.
        memberPageCut = 2;
        GroupMemberManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        QCOMPARE(s.model()->count(), 6);
        const QStringList calls = fake.callsOf(M::Groups::memberList);
        QCOMPARE(calls.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Json::parse(calls[i].toStdString())["offset"], Json(i * 2));
        // Loading ends only after the last page, the one without next_offset.
        QVERIFY(!s.loading());
    }

    // A list that cannot be read whole says so where the screen is, and shows no part of it:
    // the screen's error with a retry, never the empty group's text. The retry reads it anew.
    void failedMemberListSaysSo_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("refusedAt");
        QTest::addColumn<int>("nextOffset");
        QTest::addColumn<QString>("toast");
        const QString refused = QStringLiteral("You are not a member of this group.");
        // Refusal at offset 0 fails before any row arrives; refusal at 2 fails after the first
        // page was received, so those two rows must be dropped.
        QTest::newRow("the first page refused") << "GroupMemberManagePage" << 0 << -1 << refused;
        QTest::newRow("a later page refused") << "GroupMemberManagePage" << 2 << -1 << refused;
        // next_offset 0 on every page sends the reader back to the start. The screen must give up
        // with the generic try-again message rather than loop.
        QTest::newRow("a page that points back")
            << "GroupMemberManagePage" << -1 << 0 << L10n::instance().tr().pleaseTryAgainLater();
        QTest::newRow("the administrators' screen, a page refused")
            << "GroupAdminManagePage" << 2 << -1 << refused;
        // The banned fake refuses only at 0, so this is the only refused case for that screen.
        QTest::newRow("the banned members' screen, refused")
            << "GroupBannedMembersPage" << 0 << -1 << refused;
    }
    void failedMemberListSaysSo()
    {
        QFETCH(QString, screen);
        QFETCH(int, refusedAt);
        QFETCH(int, nextOffset);
        QFETCH(QString, toast);
        memberPageCut = 2;
        refusedPageAt = refusedAt;
        nextOffsetOverride = nextOffset;
        const bool admins = screen == QLatin1String("GroupAdminManagePage");
        const bool banned = screen == QLatin1String("GroupBannedMembersPage");
        // Each screen names its rows and its empty view differently; the checks below look up the
        // names for the screen being tested.
        const QString rowName = admins ? QStringLiteral("adminRow")
            : banned                   ? QStringLiteral("bannedRow")
                                       : QStringLiteral("memberRow");
        const QString emptyName
            = banned ? QStringLiteral("bannedEmptyView") : QStringLiteral("noMembersLabel");
        QQmlApplicationEngine engine;
        std::unique_ptr<QQuickWindow> window(openPage(engine, screen));
        QVERIFY(window);
        // Picks the state type that belongs to the screen and casts it to QObject, so the checks
        // below can read its properties by name.
        QObject *state = admins ? static_cast<QObject *>(window->findChild<GroupAdminManagePageState *>())
            : banned            ? static_cast<QObject *>(window->findChild<GroupBannedMembersPageState *>())
                                : window->findChild<GroupMemberManagePageState *>();
        QVERIFY(state);
        const QString listCall
            = banned ? nameOf(M::Groups::bannedMembers) : nameOf(M::Groups::memberList);
        // Waits until the list has been asked for and loading has ended, so the failure is judged
        // on a settled screen.
        QTRY_VERIFY(fake.count(listCall) > 0 && !state->property("loading").toBool());
        QTRY_VERIFY(currentCapsule());
        QCOMPARE(currentCapsule()->property("message").toString(), toast);
        // Nothing of a partly read list is kept: the model is empty and no row or role label
        // shows.
        QCOMPARE(state->property("model").value<MemberRowModel *>()->count(), 0);
        QVERIFY(shownAll(window->contentItem(), rowName).isEmpty());
        QVERIFY(shownAll(window->contentItem(), QStringLiteral("memberRoleLabel")).isEmpty());
        // A failed read must not look like an empty group, so the empty view stays hidden.
        QVERIFY(!findVisible(window->contentItem(), emptyName));
        QQuickItem *error = nullptr;
        QTRY_VERIFY((error = findVisible(window->contentItem(), QStringLiteral("memberLoadErrorText"))));
        QCOMPARE(error->property("text").toString(), L10n::instance().tr().loadFailed(toast));
        QQuickItem *retry = findVisible(window->contentItem(), QStringLiteral("memberLoadRetry"));
        QVERIFY(retry);
        if (refusedAt == 0)
            PageTest::screenshotThemesAndJapanese(window.get(),
                banned ? QStringLiteral("banned-list-failed") : QStringLiteral("member-list-failed"));

        // Failure settings are cleared before retrying, and the call count is taken, so a new list
        // call can be told apart from old ones.
        refusedPageAt = -1;
        nextOffsetOverride = -1;
        const int calls = fake.count(listCall);
        click(window.get(), retry);
        QTRY_VERIFY(fake.count(listCall) > calls && !state->property("loading").toBool());
        // A full reload shows five rows on the administrators' screen (owner left out) and six
        // elsewhere, with the error gone and loadError cleared.
        QTRY_COMPARE(shownAll(window->contentItem(), rowName).size(), admins ? 5 : 6);
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("memberLoadError")));
        QVERIFY(!findVisible(window->contentItem(), emptyName));
        QVERIFY(state->property("loadError").toString().isEmpty());
    }

    void oneRoleChangeAtATime_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("method");
        QTest::newRow("promote a member") << "u1" << M::Groups::promoteToAdmin.name;
        QTest::newRow("revoke an admin") << "u3" << M::Groups::revokeAdmin.name;
    }
    void oneRoleChangeAtATime()
    {
        QFETCH(QString, target);
        QFETCH(QString, method);
        GroupAdminManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        // The first change makes the state busy, and a second one asked while busy is dropped;
        // exactly one role call must be recorded.
        s.toggleAdmin(target);
        QVERIFY(s.busy());
        s.toggleAdmin(QStringLiteral("u4")); // busy: ignored
        QSignalSpy spy(&s, &GroupAdminManagePageState::busyChanged);
        QTRY_VERIFY(!s.busy());
        const quillmere::MethodSpec *called = methodNamed(method);
        QVERIFY(called);
        QCOMPARE(fake.callsOf(*called),
            QStringList {QStringLiteral(R"({"local_group_id":"g1","target_user_id":"%1"})").arg(target)});
        // Exactly one of the two role methods is called, and the member list is read twice: once
        // at start, once again after the change succeeds.
        QCOMPARE(fake.count(QStringLiteral("promoteToAdmin")) + fake.count(QStringLiteral("revokeAdmin")), 1);
        // Success reloads the list.
        QCOMPARE(fake.count(QStringLiteral("getGroupMemberList")), 2);
    }

    void failedRoleChangeKeepsTheRoles()
    {
        // Every action answers with a refusal, so the role change fails.
        actionAnswer = ScreenFake::fail(400, "Only the group owner can do this.");
        GroupAdminManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        s.toggleAdmin(QStringLiteral("u1"));
        waitAnswered(s);
        QVERIFY(!s.busy());
        // A failed change does not reload the list, leaves u1 a plain member and clears busy.
        QCOMPARE(fake.count(QStringLiteral("getGroupMemberList")), 1);
        QVERIFY(!s.isAdmin(QStringLiteral("u1")));
    }

    void bannedSelectAllAndUnblock()
    {
        // b1 has an empty nickname, so the initial it gets is empty.
        memberList = Json::array({member("b1", "", "member"), member("b2", "Zed", "member")});
        GroupBannedMembersPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        // A nameless member shows "?" in the view: its initial is empty.
        QCOMPARE(s.model()->data(s.model()->index(0), MemberRowModel::InitialRole).toString(), QString());
        // With b2 already picked, select-all takes both rows, the second press clears them, and
        // the third selects both again before unblocking.
        s.toggle(QStringLiteral("b2"));
        s.toggleSelectAll();
        QCOMPARE(s.selectedCount(), 2);
        s.toggleSelectAll();
        QCOMPARE(s.selectedCount(), 0);
        s.toggleSelectAll();
        // Emptied before unblocking, so the reload after success finds no banned rows and the
        // model ends empty.
        memberList = Json::array();
        s.unblockSelected();
        waitAnswered(s);
        // The ids go out in list order, b1 then b2, because select-all picked them.
        QCOMPARE(fake.callsOf(M::Groups::unblockMembers),
            QStringList {R"({"local_group_id":"g1","member_user_ids":["b1","b2"]})"});
        QCOMPARE(s.selectedCount(), 0);
        QCOMPARE(s.model()->count(), 0);
    }

    // The banned list draws no picture from an address a member chose: a file: address shows
    // the initial, as does a web address the core has not kept a copy of.
    void bannedRowsDrawOnlyKeptPictures()
    {
        // One avatar points at a real image file on disk and the other at a local web address, so
        // that only how the address is handled decides what is drawn.
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("secret.png"));
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(local));
        Json fileMember = member("b1", "Mallory", "member");
        fileMember["avatar_url"] = QUrl::fromLocalFile(local).toString().toStdString();
        Json webMember = member("b2", "Zed", "member");
        webMember["avatar_url"] = "http://127.0.0.1:9/z.png";
        memberList = Json::array({fileMember, webMember});

        PageTest::PageEngine pages;
        // Loads the banned page through PageTest::PageEngine, handing it this test object and the
        // fake.
        pages.start(this, &fake);
        std::unique_ptr<QQuickWindow> window(
            pages.loadPage(QStringLiteral("GroupBannedMembersPage { localGroupId: \"g1\" }")));
        QVERIFY(window);
        QList<QQuickItem *> rows;
        QTRY_COMPARE((rows = shownAll(window->contentItem(), QStringLiteral("bannedRow"))).size(), 2);
        for (QQuickItem *row : rows) {
            QQuickItem *avatar = PageTest::findItem(row, QStringLiteral("bannedAvatar"));
            QVERIFY(avatar);
            // For both rows the picture's source stays an empty URL and the initial is shown
            // instead.
            QCOMPARE(PageTest::findItem(avatar, QStringLiteral("avatarPicture"))->property("source").toUrl(),
                QUrl());
            QVERIFY(PageTest::findItem(avatar, QStringLiteral("avatarInitial"))->isVisible());
        }
        // Only the web address is asked of the core, which keeps copies within its limits.
        QCOMPARE(fake.callsOf(M::Media::downloadAvatar),
            QStringList {QStringLiteral("http://127.0.0.1:9/z.png")});
        // The window is destroyed before the engine finishes, and the fake is installed as handler
        // again for the tests that follow.
        window.reset();
        pages.finish();
        setHandler(&fake);
    }

    void failedUnblockKeepsTheSelection()
    {
        // The unblock is refused, and the one picked member must stay selected.
        actionAnswer = ScreenFake::fail(400, "refused");
        GroupBannedMembersPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        s.toggle(QStringLiteral("u1"));
        s.unblockSelected();
        waitAnswered(s);
        QCOMPARE(s.selectedCount(), 1);
    }

    void requesterIdAndTime_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        // Ids of up to 16 characters show whole. From 17 on, the first 8 and last 6 characters are
        // kept around "...", e.g. "abcdefgh123456789" becomes "abcdefgh...456789".
        QTest::newRow("16 whole") << "abcdefgh12345678" << "abcdefgh12345678";
        QTest::newRow("17 shortened") << "abcdefgh123456789" << "abcdefgh...456789";
    }
    void requesterIdAndTime()
    {
        QFETCH(QString, id);
        QFETCH(QString, shown);
        QCOMPARE(shortRequesterId(id), shown);
    }

    void requestTimeFormat()
    {
        // The time is built in local time, so the expected text does not depend on the machine's
        // time zone. The month and day are unpadded while the hour and minute are zero-padded; a
        // time of 0 gives empty text.
        const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
        QCOMPARE(shortRequestTime(at.toMSecsSinceEpoch()), QStringLiteral("3/7 09:05"));
        QCOMPARE(shortRequestTime(0), QString());
    }

    void requestActionsOnceAndIgnoreSendsOnlyTheId()
    {
        // Request 7 comes from the id with a known display name and carries a time of 0; request 8
        // has an unknown id and no time. Three identical pages are queued for the first load and
        // any reloads.
        Json reqs = Json::array({Json::object({{"id", 7}, {"requester_id", "known"}, {"request_time", 0}}),
            Json::object({{"id", 8}, {"requester_id", "stranger"}})});
        requestPages = {ScreenFake::ok(reqs), ScreenFake::ok(reqs), ScreenFake::ok(reqs)};
        GroupJoinRequestsPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        const QVariantList rows = s.requests();
        // The known id shows its display name and the unknown one falls back to the raw id;
        // neither row has a time text.
        QCOMPARE(variantIds(rows, "displayName"), QStringList({"Known Person", "stranger"}));
        QCOMPARE(variantIds(rows, "timeText"), QStringList({"", ""}));
        // A second approval of the same request while the first is in flight is dropped, and the
        // row is marked inFlight.
        s.approveRequest(7);
        s.approveRequest(7); // in flight: one request
        QVERIFY(s.requests().first().toMap().value("inFlight").toBool());
        waitAnswered(s);
        QCOMPARE(fake.callsOf(M::Groups::approveJoinRequest),
            QStringList {R"({"local_group_id":"g1","request_id":7})"});
        // Ignoring sends only request_id, without local_group_id, unlike approving.
        s.ignoreRequest(8);
        QTRY_COMPARE(fake.callsOf(M::Groups::ignoreJoinRequest),
            QStringList {R"({"request_id":8})"});
    }

    void processedEventOfThisGroupReloads_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("loads");
        QTest::newRow("this group") << "g1" << 2;
        QTest::newRow("another group") << "g2" << 1;
    }
    void processedEventOfThisGroupReloads()
    {
        QFETCH(QString, group);
        QFETCH(int, loads);
        GroupJoinRequestsPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        waitAnswered(s);
        Json payload = Json::object();
        payload["local_group_id"] = group.toStdString();
        // Only a processed request of this screen's group reloads: g1 gives a second load, g2
        // leaves one.
        emitGlobalEvent(GlobalEventType::groupJoinRequestProcessed, QVariant::fromValue(payload));
        // A new request does not reload.
        emitGlobalEvent(GlobalEventType::groupJoinRequest, QVariant::fromValue(payload));
        // The short wait lets any queued reload run before the calls are counted.
        QTest::qWait(50); // a new request does not reload afterwards either
        QCOMPARE(fake.count(QStringLiteral("getPendingJoinRequests")), loads);
    }

    void groupListFilter()
    {
        fake.async.insert(nameOf(M::Groups::myGroups), [](const QString &) {
            return ScreenFake::ok(Json::array({Json::object({{"local_group_id", "a"}, {"name", "Chess Club"}}),
                Json::object({{"local_group_id", "b"}, {"name", "Ranch"}}),
                Json::object({{"local_group_id", "c"}, {"name", "Books"}})}));
        });
        GroupListPageState s;
        s.start();
        waitAnswered(s);
        // The match ignores case and looks anywhere in the name, so "ch" finds both "Chess Club"
        // and "Ranch".
        s.setQuery(QStringLiteral("ch"));
        QCOMPARE(variantIds(s.shownGroups(), "localGroupId"), QStringList({"a", "b"}));
        s.setQuery(QStringLiteral("zz"));
        QVERIFY(s.shownGroups().isEmpty());
        // Filtering does not change the group count, and the list is read from the core only once;
        // every query is answered locally.
        QCOMPARE(s.groupCount(), 3);
        s.setQuery(QString());
        QCOMPARE(s.shownGroups().size(), 3);
        QCOMPARE(fake.count(nameOf(M::Groups::myGroups)), 1);
    }

    // A group name with direction controls is found by what the user reads, shown as written.
    void groupNamesAreFoundAsReadAndShownAsWritten()
    {
        fake.async.insert(nameOf(M::Groups::myGroups), [](const QString &) {
            // The name holds U+202E, a right-to-left override. The query "chess" must still find
            // it, as if the control were not there.
            return ScreenFake::ok(Json::array({Json::object({{"local_group_id", "a"}, {"name", "Ch\u202Eess"}}),
                Json::object({{"local_group_id", "b"}, {"name", "Ranch"}})}));
        });
        GroupListPageState s;
        s.start();
        waitAnswered(s);
        s.setQuery(QStringLiteral("chess"));
        const QVariantList shown = s.shownGroups();
        QCOMPARE(variantIds(shown, "localGroupId"), QStringList({"a"}));
        // The name is shown as written, wrapped in U+2068 and U+2069 isolates. A name without such
        // controls, like Ranch, is shown bare.
        QCOMPARE(shown.at(0).toMap().value("name").toString(), QStringLiteral("\u2068Chess\u2069"));
        s.setQuery(QStringLiteral("ranch"));
        QCOMPARE(s.shownGroups().at(0).toMap().value("name").toString(), QStringLiteral("Ranch"));
    }

    void applicationsReloadKeepsWhatStillExists()
    {
        // Leaves status out when the text is empty; such an application reads as "pending".
        const auto app = [](const char *id, const char *status) {
            Json a = Json::object();
            a["local_group_id"] = id;
            a["group_name"] = std::string("G ") + id;
            if (*status)
                a["status"] = status;
            return a;
        };
        // The first page is for the start, the second for the reload after the approval event; g2
        // is gone from the second.
        applicationPages = {ScreenFake::ok(Json::array({app("g1", ""), app("g2", "approved"), app("g3", "rejected")})),
            ScreenFake::ok(Json::array({app("g1", "approved"), app("g3", "rejected")}))};
        MyGroupApplicationsPageState s;
        s.start();
        waitAnswered(s);
        QCOMPARE(variantIds(s.applications(), "status"), QStringList({"pending", "approved", "rejected"}));
        s.enterSelection(QStringLiteral("g1"));
        s.toggle(QStringLiteral("g2"));
        QCOMPARE(s.selectedCount(), 2);
        // The approval event reloads the list. The selection keeps g1 and drops g2, which no
        // longer exists, and selection mode stays on.
        emitGlobalEvent(GlobalEventType::groupJoinApproved, QVariant::fromValue(Json::object()));
        waitAnswered(s);
        QCOMPARE(s.selectedCount(), 1);
        QVERIFY(s.selectionMode());
        s.selectAll();
        QCOMPARE(s.selectedCount(), 2);
        s.selectAll(); // all selected: clears and leaves
        QVERIFY(!s.selectionMode());
        s.enterSelection(QStringLiteral("g3"));
        s.batchDelete();
        QTRY_COMPARE(fake.callsOf(M::Groups::batchDeleteMyApplications),
            QStringList {R"({"local_group_ids":["g3"]})"});
    }

    void invitationCandidatesAndPartialFailure()
    {
        const auto user = [](const char *id, const char *nick) {
            return Json::object({{"user_id", id}, {"nickname", nick}, {"avatar_url", ""}, {"remark", ""}});
        };
        // Rita is both a recent contact and a friend, and Mo is a recent contact who is already a
        // member.
        fake.sync.insert(nameOf(M::Groups::contactSelectData), [&](const QString &) {
            Json d = Json::object();
            d["recent_contacts"] = Json::array({user("r1", "Rita"), user("m1", "Mo")});
            d["all_friends"] = Json::array({user("f1", "Finn"), user("r1", "Rita B"), user("f2", "Gus")});
            d["groups"] = Json::array();
            return ScreenFake::ok(d);
        });
        InviteMemberPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.setProperty("memberIds", QStringList {QStringLiteral("m1")});
        s.start();
        // Recent first, a friend who is also recent once at the recent place with the last record,
        // members left out; the member list is not asked for.
        QCOMPARE(variantIds(s.shown(), "userId"), QStringList({"r1", "f1", "f2"}));
        QCOMPARE(variantIds(s.shown(), "nickname"), QStringList({"Rita B", "Finn", "Gus"}));
        QCOMPARE(fake.count(QStringLiteral("getGroupMembersPaged")), 0);
        // The filter ignores case and matches more than the nickname: "F" finds Gus by his id f2
        // as well as Finn.
        s.filter(QStringLiteral("GU"));
        QCOMPARE(variantIds(s.shown(), "userId"), QStringList({"f2"}));
        s.filter(QStringLiteral("F"));
        QCOMPARE(variantIds(s.shown(), "userId"), QStringList({"f1", "f2"}));
        s.filter(QString());
        // The order of picking sets the order of the invitations: f2, r1, f1. Only r1's invitation
        // is refused.
        s.toggle(QStringLiteral("f2"));
        s.toggle(QStringLiteral("r1"));
        s.toggle(QStringLiteral("f1"));
        inviteOk.insert(QStringLiteral("r1"), false);
        s.sendInvites();
        waitAnswered(s);
        QCOMPARE(fake.callsOf(M::Groups::inviteMember),
            QStringList({R"({"local_group_id":"g1","invitee_user_id":"f2"})",
                R"({"local_group_id":"g1","invitee_user_id":"r1"})",
                R"({"local_group_id":"g1","invitee_user_id":"f1"})"}));
        // Those invited are not invited twice: only the failed one stays picked.
        QCOMPARE(variantIds(s.chips(), "userId"), QStringList({"r1"}));
    }

    // Which friends are members is asked of the core for the friends alone, whatever the group's
    // size: a friend far down a large group is not offered, one outside it is.
    void invitationAsksOnlyAboutTheFriends()
    {
        const auto user = [](const std::string &id, const char *nick) {
            return Json::object({{"user_id", id}, {"nickname", nick}, {"avatar_url", ""}, {"remark", ""}});
        };
        fake.sync.insert(nameOf(M::Groups::contactSelectData), [&](const QString &) {
            Json d = Json::object();
            d["recent_contacts"] = Json::array();
            // Two of the friends are members of the 1,500-member group, u1200 being far down it;
            // only "out" is outside it.
            d["all_friends"] = Json::array({user("u1200", "Deep"), user("out", "Olive"), user("u0", "First")});
            d["groups"] = Json::array();
            return ScreenFake::ok(d);
        });
        QStringList asked;
        // As the core: the members among the named users of a group of 1,500 ("u0".."u1499").
        fake.sync.insert(nameOf(M::Groups::membersByIds), [&](const QString &params) {
            asked << params;
            const Json p = Json::parse(params.toStdString());
            Json members = Json::object();
            for (const Json &id : p.value("user_ids", Json::array())) {
                const std::string text = id.get<std::string>();
                // The id must start with "u" for its rest to be read as a number, so "out" never
                // reaches stoi.
                if (text.size() > 1 && text[0] == 'u' && std::stoi(text.substr(1)) < 1500)
                    members[text] = member(text.c_str(), "M", "member");
            }
            return ScreenFake::ok(Json {{"members", members}, {"total", 1500}});
        });
        // Both sync handlers are removed when the test ends, so the members-by-ids fake does not
        // outlive it.
        const auto restore = qScopeGuard([this] {
            fake.sync.remove(nameOf(M::Groups::membersByIds));
            fake.sync.remove(nameOf(M::Groups::contactSelectData));
        });
        InviteMemberPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        QVERIFY(!s.loadFailed());
        QCOMPARE(variantIds(s.shown(), "userId"), QStringList({"out"}));
        // Membership is asked once, for all the friends' ids in friend order. The paged member
        // list is never read.
        QCOMPARE(asked, QStringList({R"({"local_group_id":"g1","user_ids":["u1200","out","u0"]})"}));
        QCOMPARE(fake.count(QStringLiteral("getGroupMembersPaged")), 0);
    }

    // The friends read, their memberships not: nobody is offered.
    void invitationWithoutMembersOffersNobody()
    {
        fake.sync.insert(nameOf(M::Groups::contactSelectData), [](const QString &) {
            return ScreenFake::ok(Json {{"recent_contacts", Json::array()},
                {"all_friends",
                    Json::array({Json {{"user_id", "f1"}, {"nickname", "Fern"}, {"avatar_url", ""},
                        {"remark", ""}}})},
                {"groups", Json::array()}});
        });
        // The membership check fails with a 500, after the friends have been read.
        fake.sync.insert(nameOf(M::Groups::membersByIds),
            [](const QString &) { return ScreenFake::fail(500, "down"); });
        const auto restore = qScopeGuard([this] {
            fake.sync.remove(nameOf(M::Groups::membersByIds));
            fake.sync.remove(nameOf(M::Groups::contactSelectData));
        });
        InviteMemberPageState s;
        s.setProperty("localGroupId", QStringLiteral("g1"));
        s.start();
        // A failed membership check marks the load failed and offers nobody, with one call and no
        // retry.
        QVERIFY(s.loadFailed());
        QVERIFY(s.shown().isEmpty());
        QCOMPARE(fake.count(nameOf(M::Groups::membersByIds)), 1);
    }
};

QUILLMERE_TEST(TestGroupMembers)
#include "tst_groupmembers.moc"
