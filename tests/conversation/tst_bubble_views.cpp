// The message bubbles as a user sees them: rows of the history model's roles
// drawn by MessageBubble in a bottom-anchored list, offscreen.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "conversation/ChatHistoryModel.h"
#include "theme/Theme.h"
#include "libso/KVStore.h"
#include "models/Message.h"

#include <QFontMetricsF>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include "TestRegistry.h"

#include <algorithm>

namespace {

// A row with every role of the history model, filled with what a plain text
// from the peer has; a case overrides what it shows.
QVariantMap baseRow(int n)
{
    // The message key is "peer:" plus the client id, so row 1 has the key "peer:cm-1" that the
    // menu, recycling and reuse checks compare against.
    const QString id = QStringLiteral("cm-%1").arg(n);
    // Every role the history model names is listed here, because RowsModel::setRows warns about a
    // row that lacks one, unless the role is worked out from other roles.
    return {
        {QStringLiteral("messageKey"), QStringLiteral("peer:") + id},
        {QStringLiteral("senderId"), QStringLiteral("peer")},
        {QStringLiteral("clientMessageId"), id},
        {QStringLiteral("chatType"), QStringLiteral("P")},
        {QStringLiteral("contentType"), QStringLiteral("text")},
        {QStringLiteral("kind"), QStringLiteral("text")},
        {QStringLiteral("text"), QStringLiteral("hello")},
        {QStringLiteral("content"), QVariantMap()},
        {QStringLiteral("isMine"), false},
        {QStringLiteral("senderName"), QStringLiteral("Mika")},
        {QStringLiteral("avatarUrl"), QString()},
        {QStringLiteral("showSender"), false},
        {QStringLiteral("timestamp"), 1700000000000LL},
        {QStringLiteral("timeText"), QStringLiteral("09:30")},
        {QStringLiteral("status"), QStringLiteral("sent")},
        {QStringLiteral("isSending"), false},
        {QStringLiteral("isFailed"), false},
        {QStringLiteral("isEdited"), false},
        {QStringLiteral("isRecalled"), false},
        {QStringLiteral("isBurned"), false},
        {QStringLiteral("delivered"), false},
        {QStringLiteral("reactions"), QVariantList()},
        {QStringLiteral("hasReply"), false},
        {QStringLiteral("replySenderName"), QString()},
        {QStringLiteral("replyText"), QString()},
        {QStringLiteral("replyKey"), QString()},
        {QStringLiteral("highlighted"), false},
        {QStringLiteral("selected"), false},
        {QStringLiteral("assetStatus"), QString()},
        {QStringLiteral("localFilePath"), QString()},
        {QStringLiteral("fileName"), QString()},
        {QStringLiteral("fileSizeText"), QString()},
        {QStringLiteral("fileMimeType"), QString()},
        {QStringLiteral("fileExt"), QString()},
        {QStringLiteral("voiceDuration"), 0},
        {QStringLiteral("linkPreview"), QVariantMap()},
        {QStringLiteral("contactCard"), QVariantMap()},
        {QStringLiteral("burnTtl"), 0},
        {QStringLiteral("burn"), QVariantMap()},
        {QStringLiteral("message"), QVariant()},
    };
}

// The kind a case names ("contactCard") as the model gives it (MessageKind::ContactCard); a
// name this version does not know stays a number no kind has.
QVariant kindValue(const QVariant &kind)
{
    // A kind that is already a number passes through unchanged, so the value the bubble sends back
    // can be compared with the same value again.
    if (kind.typeId() != QMetaType::QString)
        return kind;
    // The case names a kind in lower camel case. Upper-casing the first byte turns "contactCard"
    // into "ContactCard", the spelling of the enum key. An empty name stays empty and is not
    // found.
    QByteArray key = kind.toString().toLatin1();
    if (!key.isEmpty())
        key[0] = char(QChar::toUpper(uint(key[0])));
    bool known = false;
    // keyToValue reports through known whether the key exists, so a failed lookup is not mistaken
    // for an enum value of zero.
    const int value = QMetaEnum::fromType<MessageKind::Kind>().keyToValue(key.constData(), &known);
    // A name the enum lacks becomes 1000, a number no kind has, so the bubble gets a kind it does
    // not know rather than a default kind.
    return known ? value : 1000;
}

// The row is taken by value, so the base row is left as it was. A key in over replaces the same
// key in the row, and the result can be merged again, as the nested calls below do.
QVariantMap merged(QVariantMap row, const QVariantMap &over)
{
    for (auto it = over.begin(); it != over.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// The shape of one entry in the reactions role: the emoji, how many reacted with it, and whether
// the user is one of them.
QVariantMap reaction(const QString &emoji, int count, bool mine)
{
    return {{QStringLiteral("emoji"), emoji}, {QStringLiteral("count"), count},
        {QStringLiteral("mine"), mine}};
}

// A received picture or video that the core left unfetched for the disk's space.
Message waitingForSpace(const char *kind)
{
    // The sender is not the user, so the bubble treats the message as received rather than as
    // one's own.
    Message m;
    m.senderId = QStringLiteral("someone-else");
    m.clientMessageId = QStringLiteral("waiting-") + QLatin1String(kind);
    m.contentType = QLatin1String(kind);
    // The content holds the asset under its kind's key, for example "image" or "video", with a
    // file reference and an extension: ".png" for an image and ".mp4" otherwise.
    m.content = QString::fromStdString(
        Json {{"text", ""}, {kind, {{"file_url", "asset:ab"}, {"file_ext", QLatin1String(kind) == QLatin1String("image") ? ".png" : ".mp4"}}}}.dump());
    m.assetFileId = QStringLiteral("abcdef0123456789abcdef0123456789");
    // The failed asset status, together with the low_disk_space reason in the metadata below, is
    // what the cases expect to come out as the low disk space notice rather than a plain retry
    // text.
    m.setAssetStatusText(QStringLiteral("failed"));
    m.metadata = QString::fromStdString(
        Json {{"asset", {{"failed_err", "not fetched"}, {"reason", "low_disk_space"}}}}.dump());
    return m;
}

// A list model with the history model's own role names, so that a role the
// bubble reads under another name fails here.
class RowsModel : public QStandardItemModel
{
public:
    // A real history model is built only to copy its role ids and names, so a bubble that reads a
    // role by a name the model lacks gets nothing.
    RowsModel()
    {
        ChatHistoryModel real;
        _names = real.roleNames();
        setItemRoleNames(_names);
    }
    void setRows(const QList<QVariantMap> &rows)
    {
        // clear drops the items, and the names are set again right after, so each new list of rows
        // has the same roles.
        clear();
        setItemRoleNames(_names);
        for (const QVariantMap &r : rows) {
            auto *item = new QStandardItem;
            for (auto it = _names.begin(); it != _names.end(); ++it) {
                const QString name = QString::fromLatin1(it.value());
                // A missing role still gets an item value, an invalid QVariant, so the bubble sees
                // it as empty. The warning only flags it.
                if (!r.contains(name) && !isDerived(name))
                    qWarning("fixture row lacks role %s", it.value().constData());
                // Each role is stored under the history model's role id, converted by valueOf.
                item->setData(valueOf(r, name), it.key());
            }
            appendRow(item);
        }
    }
    // Row i shows another message in place, as a recycled row does.
    void replaceRow(int i, const QVariantMap &r)
    {
        // Data is set on the existing item rather than removing the row and adding a new one, so
        // the list keeps the same delegate and only the data changes. i must be an existing row.
        for (auto it = _names.begin(); it != _names.end(); ++it)
            item(i)->setData(valueOf(r, QString::fromLatin1(it.value())), it.key());
    }
    // QML looks roles up through roleNames, so this returns the names copied from the history
    // model.
    QHash<int, QByteArray> roleNames() const override { return _names; }

private:
    // The state the model works out of the status, unless a case names it.
    static bool isDerived(const QString &name) { return name == QLatin1String("assetState"); }
    // The kind name becomes its enum number. A row without assetState gets it the way the model
    // works it out: the assetStatus text goes through Message::assetStatusOf and then
    // ChatHistoryModel::assetStateOf. A case that names assetState, such as AssetWaitingForSpace,
    // keeps its own value.
    static QVariant valueOf(const QVariantMap &r, const QString &name)
    {
        if (name == QLatin1String("kind"))
            return kindValue(r.value(name));
        if (isDerived(name) && !r.contains(name))
            return int(ChatHistoryModel::assetStateOf(Message::assetStatusOf(r.value(QStringLiteral("assetStatus")).toString())));
        return r.value(name);
    }
    QHash<int, QByteArray> _names;
};


} // namespace

// The bubble view tests: each test lays out rows through showRows, finds bubbles by row index, and
// looks for visible parts by object name.
class ConversationBubbleViews : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *engine = nullptr;
    // A single model is shared by every test. Each showRows call fills it again and hands it to
    // QML as fixtureRows.
    RowsModel rows;
    // The window of the latest showRows call. It is deleted by the next call and by
    // cleanupTestCase.
    QQuickWindow *window = nullptr;

    // The list over the rows; row 0 at the bottom, as the conversation draws it.
    QQuickWindow *showRows(const QList<QVariantMap> &list, bool group, int width = 600)
    {
        // The previous window goes before the rows are reset, so only one list is bound to the
        // model and rootObjects().last() below is the new window.
        delete window;
        window = nullptr;
        rows.setRows(list);
        // Set before loadData, so the model binding resolves fixtureRows as soon as the window is
        // created.
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureRows"), &rows);
        // %1 is the window width and %2 says whether the chat is a group. The window's own signals
        // pass on what the bubble emits, so QSignalSpy can watch the window. menuAsked drops the
        // pointer position.
        engine->loadData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: %1; height: 900
                color: Theme.pageBackground
                property bool groupChat: %2
                signal replyTapped(string key)
                signal chipTapped(string key, string emoji)
                signal menuAsked(string key, int kind, bool tapped)
                signal fileAsked(string key)
                signal sheetAsked(string sheet, string key)
                ListView {
                    id: list
                    objectName: "fixtureList"
                    anchors.fill: parent
                    verticalLayoutDirection: ListView.BottomToTop
                    // As the conversation's list: rows are recycled.
                    reuseItems: true
                    model: fixtureRows
                    delegate: MessageBubble {
                        width: list.width
                        isGroupChat: groupChat
                        onReplyQuoteTapped: (key) => replyTapped(key)
                        onReactionTapped: (key, emoji) => chipTapped(key, emoji)
                        onMenuRequested: (key, kind, tapped, x, y) => menuAsked(key, kind, tapped)
                        onFileTapped: (key) => fileAsked(key)
                        onSheetRequested: (sheet, key) => sheetAsked(sheet, key)
                    }
                }
            })")
                              .arg(width)
                              .arg(group ? QStringLiteral("true") : QStringLiteral("false"))
                              .toUtf8());
        // The last root object is the window just loaded. The cast gives null when loading
        // produced no window.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        // Returns null if loading failed or the window never became exposed. Callers wrap the call
        // in QVERIFY.
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    // The bubble of a row, once the list has made it.
    QQuickItem *bubbleOf(int index)
    {
        // itemAtIndex returns null for a row the list has not made yet, so callers retry with
        // QTRY_VERIFY until the delegate exists.
        QQuickItem *list = PageTest::findItem(window, QStringLiteral("fixtureList"));
        if (!list)
            return nullptr;
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
            Q_ARG(int, index));
        return item;
    }
    static QQuickItem *shown(QQuickItem *in, const char *name)
    {
        // Accepts a null parent and returns null, so a lookup chained on a bubble that is missing
        // fails the check instead of crashing.
        return in ? findVisible(in, QString::fromLatin1(name)) : nullptr;
    }
    static QString textOf(QQuickItem *in, const char *name)
    {
        QQuickItem *item = shown(in, name);
        // "<not shown>" stands for an absent part, so one QCOMPARE covers both a missing part and
        // wrong text. The video test maps an empty expected text to it.
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }

private slots:
    void initTestCase()
    {
        // The engine is a child of the test object. qrc:/ is added as an import path so the
        // window's Quillmere import can be found.
        PageTest::prepareQml();
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    // A view that sets a property on a context it does not own prints a warning on every row
    // or screen it makes; none of these views may.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot set property on internal context")));
    }
    void cleanupTestCase()
    {
        // The window is deleted before the engine that created it.
        delete window;
        window = nullptr;
        delete engine;
    }

    // Each kind draws its own content, with what the user must see of it.
    void kindShowsItsContent_data()
    {
        // over changes the base row, item is the object name that must be visible with text
        // shownText, and hiddenItem is a part that must not be visible.
        QTest::addColumn<QVariantMap>("over");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("hiddenItem");

        // The tags must appear literally, so the label shows the markup as typed rather than as
        // bold text.
        QTest::newRow("text from another user, as plain text")
            << QVariantMap {{"text", "<b>not bold</b>"}} << "bubbleTextLabel" << "<b>not bold</b>"
            << "recalledPlaceholder";
        QTest::newRow("unknown kind as text")
            << QVariantMap {{"kind", "unknown"}, {"text", "from the future"}} << "bubbleTextLabel"
            << "from the future"
            << "laterKindCard";
        // Reactions and the edited flag are set on the recalled message, but only the placeholder
        // shows, and the reactions row stays hidden.
        QTest::newRow("recalled: the placeholder, no content, no edited tag")
            << QVariantMap {{"kind", "recalled"}, {"isRecalled", true}, {"isEdited", true},
                   {"text", "Mika recalled a message"},
                   {"reactions", QVariantList {reaction("👍", 1, false)}}}
            << "recalledPlaceholder" << "Mika recalled a message"
            << "reactionsRow";
        QTest::newRow("recalled: no reply quote")
            << QVariantMap {{"kind", "recalled"}, {"isRecalled", true}, {"hasReply", true},
                   {"replySenderName", "Ren"}, {"replyText", "quoted"},
                   {"text", "Mika recalled a message"}}
            << "recalledPlaceholder" << "Mika recalled a message" << "replyQuote";
        // The preview comes from the linkPreview role. Its title keeps its tags as text, and an
        // empty imageUrl means no preview image.
        QTest::newRow("a text's link preview, from its role")
            << QVariantMap {{"text", "see https://a.example/p"},
                   {"linkPreview",
                       QVariantMap {{"url", "https://a.example/p"}, {"title", "A <b>page</b>"},
                           {"description", "About it"}, {"siteName", "Example"}, {"imageUrl", ""}}}}
            << "previewTitle" << "A <b>page</b>" << "previewImage";
        // With no title and no description, the site name still shows and the title part stays
        // hidden.
        QTest::newRow("a preview's site name")
            << QVariantMap {{"text", "see https://a.example/p"},
                   {"linkPreview",
                       QVariantMap {{"url", "https://a.example/p"}, {"title", ""}, {"description", ""},
                           {"siteName", "Example"}, {"imageUrl", ""}}}}
            << "previewSiteName" << "Example" << "previewTitle";
        // A link_preview inside the raw content map is ignored, so no preview card appears and
        // only the text shows.
        QTest::newRow("raw content's preview is not read")
            << QVariantMap {{"text", "see https://a.example/p"},
                   {"content",
                       QVariantMap {{"link_preview",
                           QVariantMap {{"url", "https://a.example/p"}, {"title", "Raw"}}}}}}
            << "bubbleTextLabel" << "see https://a.example/p" << "linkPreviewBubbleCard";
        QTest::newRow("file to download")
            << QVariantMap {{"kind", "file"}, {"fileName", "report.pdf"}, {"assetStatus", "none"},
                   {"fileSizeText", "2.0 MB"}}
            << "fileState" << "Tap to download" << "downloadRing";
        QTest::newRow("file failed")
            << QVariantMap {{"kind", "file"}, {"fileName", "report.pdf"},
                   {"assetStatus", "failed"}, {"fileSizeText", "2.0 MB"}}
            << "fileState" << "Download failed, tap to retry" << "downloadRing";
        // assetStatus says failed, but assetState names AssetWaitingForSpace, which valueOf keeps
        // instead of working it out. The same failure then reads as the low disk space notice.
        QTest::newRow("file waiting for disk space: why, and what a tap does")
            << QVariantMap {{"kind", "file"}, {"fileName", "report.pdf"}, {"assetStatus", "failed"},
                   {"assetState", int(ChatHistoryModel::AssetWaitingForSpace)},
                   {"fileSizeText", "2.0 MB"}}
            << "fileState" << "Not downloaded: low disk space. Tap to download." << "downloadRing";
        // While downloading, the file card shows its state and no text label.
        QTest::newRow("file downloading")
            << QVariantMap {{"kind", "file"}, {"fileName", "report.pdf"},
                   {"assetStatus", "downloading"}, {"fileSizeText", "2.0 MB"}}
            << "fileState" << "Downloading" << "bubbleTextLabel";
        QTest::newRow("file here: its size")
            << QVariantMap {{"kind", "file"}, {"fileName", "report.pdf"}, {"assetStatus", "done"},
                   {"fileSizeText", "2.0 MB"}}
            << "fileState" << "2.0 MB" << "downloadRing";
        QTest::newRow("file name as plain text")
            << QVariantMap {{"kind", "file"}, {"fileName", "<i>x</i>.txt"},
                   {"assetStatus", "done"}, {"fileSizeText", "1 B"}}
            << "fileName" << "<i>x</i>.txt" << "bubbleTextLabel";
        // A contact card shows the nickname and no text label.
        QTest::newRow("contact card")
            << QVariantMap {{"kind", "contactCard"},
                   {"contactCard",
                       QVariantMap {{"userId", "uid-0123456789abcdefghijklmnop"},
                           {"nickname", "Sora"}, {"avatarUrl", ""}}}}
            << "contactName" << "Sora" << "bubbleTextLabel";
        // The nickname starts with a right-to-left override. The expected text has the override
        // removed and the name wrapped in first-strong isolate and pop directional isolate marks,
        // so it reads in the order it was written.
        QTest::newRow("contact card: a name with an override reads as written")
            << QVariantMap {{"kind", "contactCard"},
                   {"contactCard",
                       QVariantMap {{"userId", "uid-0123456789abcdefghijklmnop"},
                           {"nickname", QStringLiteral("\u202Eaidem")}, {"avatarUrl", ""}}}}
            << "contactName" << QStringLiteral("\u2068aidem\u2069") << "bubbleTextLabel";
        // A default Message carries no fetched asset, so the image shows the download caption.
        QTest::newRow("image not yet fetched")
            << QVariantMap {{"kind", "image"}, {"text", ""}, {"message", QVariant::fromValue(Message())}}
            << "imageCaption" << "Tap to download" << "laterKindCard";
        // The waiting-for-space messages come from waitingForSpace. The image shows the notice in
        // its caption and the video in its own failed-error text.
        QTest::newRow("image waiting for disk space")
            << QVariantMap {{"kind", "image"}, {"text", ""},
                   {"message", QVariant::fromValue(waitingForSpace("image"))}}
            << "imageCaption" << "Not downloaded: low disk space. Tap to download." << "laterKindCard";
        QTest::newRow("video waiting for disk space")
            << QVariantMap {{"kind", "video"}, {"text", ""},
                   {"message", QVariant::fromValue(waitingForSpace("video"))}}
            << "failedErrText" << "Not downloaded: low disk space. Tap to download." << "laterKindCard";
        QTest::newRow("video not yet fetched")
            << QVariantMap {{"kind", "video"}, {"text", ""}, {"message", QVariant::fromValue(Message())}}
            << "downloadCaption" << "Tap to download" << "laterKindCard";
        // A voice message's length shows before its file is fetched: 42 seconds reads as 00:42.
        QTest::newRow("voice: its length, before it is fetched")
            << QVariantMap {{"kind", "voice"}, {"text", ""}, {"assetStatus", "none"},
                   {"content", QVariantMap {{"voice", QVariantMap {{"file_ext", ".wav"}, {"duration", 42}}}}},
                   {"fileExt", ".wav"}, {"voiceDuration", 42}}
            << "voiceTime" << "00:42" << "laterKindCard";
        QTest::newRow("voice waiting for disk space: why, below it")
            << QVariantMap {{"kind", "voice"}, {"text", ""}, {"assetStatus", "failed"},
                   {"assetState", int(ChatHistoryModel::AssetWaitingForSpace)},
                   {"content", QVariantMap {{"voice", QVariantMap {{"file_ext", ".wav"}, {"duration", 42}}}}},
                   {"fileExt", ".wav"}, {"voiceDuration", 42}}
            << "voiceNotice" << "Not downloaded: low disk space. Tap to download." << "laterKindCard";
        // With no poll object in the content, only the loading ring shows. Its expected text is
        // empty, and the later-kind label stays hidden.
        QTest::newRow("poll without a poll in its content: only the ring")
            << QVariantMap {{"kind", "poll"}, {"text", "Lunch?"}} << "pollLoading" << ""
            << "laterKindLabel";
        // The same system row appears in two cases, each checking a different part that must stay
        // hidden: the box and the highlight tint.
        QTest::newRow("system: a centred line, no box")
            << QVariantMap {{"kind", "system"}, {"text", "Ren joined the group"},
                   {"highlighted", true}}
            << "systemLine" << "Ren joined the group" << "bubbleBox";
        QTest::newRow("system: never tinted")
            << QVariantMap {{"kind", "system"}, {"text", "Ren joined the group"},
                   {"highlighted", true}}
            << "systemLine" << "Ren joined the group" << "highlightTint";
    }
    void kindShowsItsContent()
    {
        QFETCH(QVariantMap, over);
        QFETCH(QString, item);
        QFETCH(QString, shownText);
        QFETCH(QString, hiddenItem);
        // A private chat with a single row: the base row with this case's overrides.
        QVERIFY(showRows({merged(baseRow(1), over)}, false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *target = nullptr;
        // QTRY gives the bubble time to load and lay out the part for this kind. The part's name
        // is printed on failure.
        QTRY_VERIFY2((target = findVisible(bubble, item)), qPrintable(item));
        QCOMPARE(target->property("text").toString(), shownText);
        // Any part with a textFormat property must show plain text, so markup in the data is never
        // rendered. The fold link is left out of this check.
        if (target->property("textFormat").isValid() && item != QLatin1String("expandLink"))
            QCOMPARE(target->property("textFormat").toInt(), int(Qt::PlainText));
        // The part named as hidden must not be visible anywhere inside the bubble.
        QVERIFY2(!findVisible(bubble, hiddenItem), qPrintable(hiddenItem + " is shown"));
    }

    // A video's length and size lie over its bottom edge, white on a dark shade in either theme:
    // the length on the left, the size on the right, or alone on the left.
    void videoShowsItsLengthAndSize_data()
    {
        // The duration is in milliseconds and the size in bytes. sizeOnTheLeft says where the size
        // sits when there is no length.
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("sizeOnTheLeft");
        QTest::addColumn<bool>("dark");
        // 65000 ms is one minute five seconds, "01:05", and 2621440 bytes is 2.5 × 1048576, "2.5
        // MB".
        QTest::newRow("a minute and more, in megabytes")
            << qint64(65000) << qint64(2621440) << "01:05" << "2.5 MB" << false << false;
        // 3723000 ms is one hour, two minutes and three seconds, "01:02:03", and 1536 bytes is 1.5
        // × 1024, "1.5 KB".
        QTest::newRow("an hour and more, dark") << qint64(3723000) << qint64(1536) << "01:02:03"
                                                << "1.5 KB" << false << true;
        QTest::newRow("no length: the size alone on the left")
            << qint64(0) << qint64(512) << "" << "512 B" << true << true;
        // With neither a length nor a size, the info bar must not be shown at all.
        QTest::newRow("no length, no size: no bar") << qint64(0) << qint64(0) << "" << "" << false << false;
    }
    void videoShowsItsLengthAndSize()
    {
        QFETCH(qint64, durationMs);
        QFETCH(qint64, bytes);
        QFETCH(QString, length);
        QFETCH(QString, size);
        QFETCH(bool, sizeOnTheLeft);
        QFETCH(bool, dark);
        // The theme is forced to light or dark for this row. The scope guard puts it back to the
        // system mode even when a check fails and returns early.
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        const auto restore = qScopeGuard([] { Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system); });
        // The video's content as the core stores it. Message::fromJson turns the record into the
        // message role the bubble reads.
        Json video = Json::object();
        video["duration"] = durationMs;
        video["file_size"] = bytes;
        video["width"] = 640;
        video["height"] = 360;
        video["file_ext"] = ".mp4";
        Json record = Json::object();
        record["chat_id"] = "peer";
        record["chat_type"] = "P";
        record["timestamp"] = 1700000000000LL;
        record["sender_id"] = "peer";
        record["client_message_id"] = "cm-1";
        record["content_type"] = "video";
        record["content"] = Json {{"video", video}}.dump();
        record["asset_status"] = "none";
        const Message message = Message::fromJson(record);
        QVERIFY(showRows({merged(baseRow(1), {{"kind", "video"}, {"text", ""},
                             {"message", QVariant::fromValue(message)}})},
            false));
        QQuickItem *bubble = nullptr;
        // Waits for the bubble and its video widget, since the widget appears only after the row's
        // message has been read.
        QTRY_VERIFY((bubble = bubbleOf(0)) && shown(bubble, "assetVideoWidget"));
        QQuickItem *bar = shown(bubble, "videoInfoBar");
        // The bar exists exactly when there is a length or a size to show.
        QCOMPARE(bar != nullptr, !length.isEmpty() || !size.isEmpty());
        QCOMPARE(textOf(bubble, "videoDuration"), length.isEmpty() ? QStringLiteral("<not shown>") : length);
        QCOMPARE(textOf(bubble, "videoSize"), size.isEmpty() ? QStringLiteral("<not shown>") : size);
        if (!bar)
            return;
        // White over the shade, which is darkest at the bottom, whatever the theme.
        for (const char *name : {"videoDuration", "videoSize"})
            if (QQuickItem *text = shown(bubble, name))
                QCOMPARE(text->property("color").value<QColor>(), QColor(Qt::white));
        // A size whose x lies before half the bar's width counts as sitting on the left.
        if (QQuickItem *sizeText = shown(bubble, "videoSize"))
            QCOMPARE(sizeText->x() < bar->width() / 2, sizeOnTheLeft);
        // One pixel above the bar's bottom edge, at its middle, the grabbed window must be dark: a
        // gray level under 80 of 255.
        const QImage picture = window->grabWindow();
        const QPointF bottom = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 1));
        QVERIFY(qGray(picture.pixel(bottom.toPoint())) < 80);
        // The video stands out from the page around it in either theme.
        QQuickItem *frame = shown(bubble, "videoFrame");
        QVERIFY(frame);
        // The frame's border must differ from the page background by at least 40 gray levels. A
        // frame with no border passes either way.
        const QColor edge = frame->property("border.color").value<QColor>();
        const QColor page = Theme::instance().property("pageBackground").value<QColor>();
        QVERIFY2(std::abs(qGray(edge.rgb()) - qGray(page.rgb())) >= 40 || frame->property("border.width").toReal() == 0,
            qPrintable(edge.name() + QStringLiteral(" on ") + page.name()));
        // Only when a screenshot folder is set, and only for the first data row, three videos are
        // laid out at width 480 for screenshots in both themes and in Japanese.
        if (!qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR") && QByteArray(QTest::currentDataTag()).startsWith("a minute")) {
            // The copy is made before the duration and size change below, so one's own video keeps
            // the first video's content and differs only in its sender and id.
            Json mine = record;
            mine["sender_id"] = "me";
            mine["client_message_id"] = "cm-2";
            // The third video has no length and 734003 bytes, so its size sits alone on the left.
            video["duration"] = 0;
            video["file_size"] = 734003;
            Json other = record;
            other["client_message_id"] = "cm-3";
            other["content"] = Json {{"video", video}}.dump();
            QVERIFY(showRows({merged(baseRow(1), {{"kind", "video"}, {"text", ""}, {"message", QVariant::fromValue(message)}}),
                                 merged(baseRow(2), {{"kind", "video"}, {"text", ""}, {"isMine", true},
                                     {"message", QVariant::fromValue(Message::fromJson(mine))}}),
                                 merged(baseRow(3), {{"kind", "video"}, {"text", ""},
                                     {"message", QVariant::fromValue(Message::fromJson(other))}})},
                false, 480));
            // Row 2 is the last of the three. Waiting for it means every bubble has been made
            // before the screenshots are taken.
            QTRY_VERIFY(bubbleOf(2));
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("video-bubbles"));
        }
    }

    // The length may come after the size (the sender's client fills it in later): once both
    // show they lie apart, the length on the left and the size on the right of the bar.
    void videoLengthArrivingLateLeavesTheSizeApart()
    {
        // Builds the same video row with only its length changed. 66100 bytes is about 64.55 KB,
        // shown as "64.6 KB".
        const auto videoRow = [](qint64 durationMs) {
            Json video = Json::object();
            video["duration"] = durationMs;
            video["file_size"] = 66100;
            video["width"] = 640;
            video["height"] = 360;
            video["file_ext"] = ".mp4";
            Json record = Json::object();
            record["chat_id"] = "peer";
            record["chat_type"] = "P";
            record["timestamp"] = 1700000000000LL;
            record["sender_id"] = "peer";
            record["client_message_id"] = "cm-1";
            record["content_type"] = "video";
            record["content"] = Json {{"video", video}}.dump();
            record["asset_status"] = "none";
            return merged(baseRow(1), {{"kind", "video"}, {"text", ""},
                {"message", QVariant::fromValue(Message::fromJson(record))}});
        };
        // With no length, the size first sits alone on the left.
        QVERIFY(showRows({videoRow(0)}, false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)) && shown(bubble, "videoSize"));
        QQuickItem *size = shown(bubble, "videoSize");
        QQuickItem *bar = shown(bubble, "videoInfoBar");
        QVERIFY(bar);
        QVERIFY(size->x() < bar->width() / 2);
        // The same row gets the length in place, as when the length arrives after the size, so the
        // bubble and its size text stay the same objects.
        rows.replaceRow(0, videoRow(65000));
        QQuickItem *length = nullptr;
        QTRY_VERIFY((length = shown(bubble, "videoDuration")));
        QCOMPARE(length->property("text").toString(), QStringLiteral("01:05"));
        QCOMPARE(size->property("text").toString(), QStringLiteral("64.6 KB"));
        // Both rectangles are mapped into the bar's coordinates, so they can be compared with each
        // other and with the bar's width.
        const QRectF lengthAt = length->mapRectToItem(bar, QRectF(0, 0, length->width(), length->height()));
        QRectF sizeAt;
        // Retried, since the size text may need a layout pass to move right once the length is
        // there.
        QTRY_VERIFY((sizeAt = size->mapRectToItem(bar, QRectF(0, 0, size->width(), size->height())),
            !lengthAt.intersects(sizeAt) && sizeAt.left() > bar->width() / 2));
        // The size text is as wide as its words and ends inside the bar.
        QVERIFY2(sizeAt.right() <= bar->width() && sizeAt.width() < bar->width() / 2,
            qPrintable(QStringLiteral("size from %1 to %2 in a bar %3 wide").arg(sizeAt.left()).arg(sizeAt.right()).arg(bar->width())));
        // Screenshots of the bar once both texts have settled.
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("video-length-after-size"));
    }

    // A recalled or burned message's placeholder is as wide as its words, within the box's
    // room, through the width changes of the window, without its width depending on itself.
    void placeholderFollowsTheWindowWidth()
    {
        // Scoped to this test: any binding loop warning fails it. This catches a placeholder width
        // that depends on itself.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        // Long enough that at the narrow widths it needs more than the box's room and wraps.
        const QString longLine = QStringLiteral("Mika recalled a message that was long enough to need more than one line here");
        // Row 0 is a short recall, row 1 the long one, row 2 a burned message and row 3 a Japanese
        // recall.
        QVERIFY(showRows({merged(baseRow(1), {{"kind", "recalled"}, {"isRecalled", true}, {"text", "Mika recalled a message"}}),
                             merged(baseRow(2), {{"kind", "recalled"}, {"isRecalled", true}, {"text", longLine}}),
                             merged(baseRow(3), {{"kind", "recalled"}, {"isBurned", true}, {"text", "Burned"}}),
                             merged(baseRow(4), {{"kind", "recalled"}, {"isRecalled", true},
                                 {"text", QStringLiteral("Mikaがメッセージの送信を取り消しました")}})},
            false, 300));
        // The widths go up and down, so the width has to follow both growing and shrinking.
        for (int width : {300, 1280, 480, 900, 360}) {
            window->setWidth(width);
            // Waits until the row has taken the new window width before measuring anything inside
            // it.
            QTRY_COMPARE(bubbleOf(0)->width(), qreal(width));
            for (int row = 0; row < 4; ++row) {
                QQuickItem *placeholder = nullptr;
                QTRY_VERIFY((placeholder = shown(bubbleOf(row), "recalledPlaceholder")));
                // The room is the bubble's innerMaxWidth. Row 2, the burned message, has 22 less
                // than that.
                const qreal room = bubbleOf(row)->property("innerMaxWidth").toReal() - (row == 2 ? 22 : 0);
                QFont font = placeholder->property("font").value<QFont>();
                // The width the words need on one line, measured in the placeholder's own font.
                const qreal own = QFontMetricsF(font).horizontalAdvance(placeholder->property("text").toString());
                // The placeholder must be within 8 px of the smaller of its words' width and the
                // room. For example, with words 180 wide and room 300 it must be about 180.
                QTRY_VERIFY2(std::abs(placeholder->width() - std::min(own, room)) <= 8,
                    qPrintable(QStringLiteral("row %1 at %2: %3 wide, its words %4, room %5")
                                   .arg(row).arg(width).arg(placeholder->width()).arg(own).arg(room)));
                // Words that fit the room stay on one line.
                if (own + 8 < room)
                    QTRY_COMPARE(placeholder->property("lineCount").toInt(), 1);
            }
        }
    }

    // A system message with a template shows it worded with its tappable arguments; a tap on
    // the line outside them asks for the message's details.
    void systemLineOpensTheDetails()
    {
        Json payload = Json::object();
        // A call-ended template with a single plain text argument, the length 02:00.
        payload["l10n_key"] = "msgCallEnded";
        payload["args"] = Json::array({Json {{"type", "text"}, {"text", "02:00"}}});
        Json record = Json::object();
        record["chat_id"] = "peer";
        record["chat_type"] = "P";
        record["timestamp"] = 1700000000000LL;
        record["sender_id"] = "peer";
        record["client_message_id"] = "cm-1";
        record["content_type"] = "system";
        record["content"] = Json {{"text", ""}, {"system_message_payload", payload}}.dump();
        const Message message = Message::fromJson(record);
        QVERIFY(showRows({merged(baseRow(1), {{"kind", "system"}, {"text", "Call ended · 02:00"},
                             {"message", QVariant::fromValue(message)}})},
            false));
        QSignalSpy asked(window, SIGNAL(sheetAsked(QString, QString)));
        QQuickItem *bubble = nullptr;
        QQuickItem *line = nullptr;
        // A templated system message is drawn by systemMessageText. The plain systemLine part must
        // not appear alongside it.
        QTRY_VERIFY((bubble = bubbleOf(0)) && (line = shown(bubble, "systemMessageText")));
        QCOMPARE(line->property("text").toString(), QStringLiteral("Call ended · 02:00"));
        QVERIFY(!shown(bubble, "systemLine"));
        // A tap at the middle of the line, where the only argument is plain text and not a link.
        const QPointF middle = line->mapToScene(QPointF(line->width() / 2, line->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, middle.toPoint());
        // The tap asks for the "detail" sheet with the row's key, which is the "peer:" prefix plus
        // cm-1.
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("detail"));
        QCOMPARE(asked.at(0).at(1).toString(), QStringLiteral("peer:cm-1"));
    }

    // Every group and friend template worded in English with the names it is given, each
    // "user" argument a link to that user, and a key this version does not know shown by its
    // plain text; the rows are records as the core stores them.
    void systemTemplatesNameTheirArguments()
    {
        // Each user argument carries its user id in meta, the argument the check below expects as
        // a link.
        const Json ann {{"type", "user"}, {"text", "Ann"}, {"meta", {{"user_id", "u-ann"}}}};
        const Json ben {{"type", "user"}, {"text", "Ben"}, {"meta", {{"user_id", "u-ben"}}}};
        const auto plain = [](const char *t) { return Json {{"type", "text"}, {"text", t}}; };
        // key is the template key, args its arguments, shown the expected words once markup and
        // isolates are removed, and links the indexes of the arguments that must be links.
        struct Case
        {
            const char *key;
            Json args;
            QString shown;
            QList<int> links;
        };
        const QList<Case> cases {
            {"msgGroupCreated", {ann}, "Ann created the group", {0}},
            {"msgGroupMemberLeft", {ann}, "Ann left the group", {0}},
            {"msgGroupDisbanded", {ann}, "Ann disbanded the group", {0}},
            {"msgGroupAvatarChanged", {ann}, "Ann changed the group avatar", {0}},
            {"msgGroupDescriptionUpdated", {ann}, "Ann updated the group description", {0}},
            {"msgGroupNameChanged", {ann, plain("Team")}, "Ann changed the group name to Team", {0}},
            {"msgSlowModeDisabled", {ann}, "Ann turned off slow mode", {0}},
            {"msgSlowModeEnabledSeconds", {ann, plain("30")},
                "Ann enabled slow mode (30 seconds per message)", {0}},
            {"msgSlowModeEnabledMinutes", {ann, plain("5")},
                "Ann enabled slow mode (5 minutes per message)", {0}},
            {"msgMembersRemoved", {ann, ben}, "Ann removed Ben from the group", {0, 1}},
            {"msgAdminPromoted", {ann, ben}, "Ann promoted Ben to admin", {0, 1}},
            {"msgAdminRevoked", {ann, ben}, "Ann revoked Ben's admin role", {0, 1}},
            {"msgMemberInvited", {ann, ben}, "Ann invited Ben to the group", {0, 1}},
            {"msgMemberJoinedViaLink", {ben, ann}, "Ben joined via Ann's invite link", {0, 1}},
            {"msgFriendRequestAccepted", {ann, ben}, "Ann accepted Ben's friend request", {0, 1}},
            {"msgNotKnownHere", {ann}, "Something new happened", {}},
        };
        QList<QVariantMap> list;
        for (int i = 0; i < cases.size(); ++i) {
            // plain_text is the fallback. Only the unknown key msgNotKnownHere should end up
            // showing it.
            Json payload {{"l10n_key", cases[i].key}, {"args", cases[i].args},
                {"plain_text", "Something new happened"}};
            // Each record gets its own client id and a timestamp one millisecond apart, so every
            // row is its own message.
            Json record {{"chat_id", "g-0001"}, {"chat_type", "G"}, {"sender_id", "u-ann"},
                {"client_message_id", "sys-" + std::to_string(i)}, {"content_type", "system"},
                {"timestamp", 1700000000000LL + i},
                {"content", Json {{"text", ""}, {"system_message_payload", payload}}.dump()}};
            list << merged(baseRow(i), {{"kind", "system"}, {"text", cases[i].shown},
                                           {"chatType", "G"},
                                           {"message", QVariant::fromValue(Message::fromJson(record))}});
        }
        // Newest first, as the list takes them: the first case at the top.
        std::reverse(list.begin(), list.end());
        QVERIFY(showRows(list, true, 480));
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        for (int i = 0; i < cases.size(); ++i) {
            // After the reverse, case i sits at row size − 1 − i. With 16 cases, case 0 is row 15,
            // at the top.
            const int row = int(cases.size()) - 1 - i;
            QQuickItem *line = nullptr;
            QTRY_VERIFY2((line = shown(bubbleOf(row), "systemMessageText")), cases[i].key);
            const QString markup = line->property("text").toString();
            QString text = markup;
            // Tags and the first-strong isolate and pop directional isolate marks around names are
            // removed, so only the words are compared.
            text.remove(tag).remove(QChar(0x2068)).remove(QChar(0x2069));
            QVERIFY2(text == cases[i].shown, qPrintable(QStringLiteral("%1: %2").arg(cases[i].key, text)));
            // For every argument, the markup holds its "arg:n" link exactly when n is listed in
            // links. The fallback case lists none.
            for (int n = 0; n < int(cases[i].args.size()); ++n)
                QVERIFY2(markup.contains(QStringLiteral("\"arg:%1\"").arg(n)) == cases[i].links.contains(n),
                    qPrintable(QStringLiteral("%1: argument %2 in %3").arg(cases[i].key).arg(n).arg(markup)));
            // Templates are centred; the fallback starts at the start.
            QCOMPARE(line->property("horizontalAlignment").toInt(),
                int(cases[i].links.isEmpty() ? Qt::AlignLeft : Qt::AlignHCenter));
        }
        // Screenshots of every template line, in both themes and in Japanese.
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("system-lines"));
    }

    // A file card as wide as its name needs, within the room the window leaves,
    // followed through the width changes a page goes through when it is pushed
    // into a panel, without its width depending on itself.
    void fileCardFollowsTheWindowWidth()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        // A name much wider than any width tried, so its card always fills the room. The second
        // card's name is a short one.
        const QVariantMap file {{"kind", "file"}, {"assetStatus", "done"}, {"fileSizeText", "2.0 MB"},
            {"fileName", "a-rather-long-file-name-of-the-quarterly-travel-budget-and-plans.pdf"}};
        QVERIFY(showRows({merged(baseRow(1), file), merged(baseRow(2), merged(file, {{"fileName", "a.pdf"}}))},
            false, 300));
        QQuickItem *longCard = nullptr;
        QQuickItem *shortCard = nullptr;
        // Both cards must exist before the width changes start, and the same items are then
        // followed through every width.
        QTRY_VERIFY((longCard = shown(bubbleOf(0), "fileCard")) && (shortCard = shown(bubbleOf(1), "fileCard")));
        qreal last = 0;
        for (int width : {300, 1280, 480, 900, 360}) {
            window->setWidth(width);
            QTRY_COMPARE(bubbleOf(0)->width(), qreal(width));
            // The bubble's innerMaxWidth at this window width is all the room a card may take.
            const qreal room = bubbleOf(0)->property("innerMaxWidth").toReal();
            // The long name takes all the room there is, the short one its own width.
            QTRY_COMPARE(longCard->width(), room);
            // A card for the five-character name must stay narrower than 220 at every width.
            QVERIFY2(shortCard->width() < 220, qPrintable(QString::number(shortCard->width())));
            // Each width in the list differs from the one before, so the long card's width must
            // change every time. The first pass compares against 0.
            QVERIFY(longCard->width() != last);
            last = longCard->width();
        }
    }

    // Own messages sit on the right with the send status, others' on the left;
    // in a group others' show their name and avatar.
    void sidesAndSenders_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("nameShown");
        QTest::addColumn<bool>("avatarShown");

        // nameShown and avatarShown give the expected visibility of the sender name and the avatar
        // for each side and chat kind.
        QTest::newRow("mine, private") << true << false << false << false;
        QTest::newRow("theirs, private") << false << false << false << false;
        QTest::newRow("mine, group: avatar, no name") << true << true << false << true;
        QTest::newRow("theirs, group: avatar and name") << false << true << true << true;
    }
    void sidesAndSenders()
    {
        QFETCH(bool, mine);
        QFETCH(bool, group);
        QFETCH(bool, nameShown);
        QFETCH(bool, avatarShown);
        // showSender is set only for others' messages in a group, and the sender id follows the
        // side.
        const QVariantMap row = merged(baseRow(1),
            {{"isMine", mine}, {"showSender", group && !mine},
                {"senderId", mine ? "me" : "peer"}});
        QVERIFY(showRows({row}, group));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *box = shown(bubble, "bubbleBox");
        QVERIFY(box);
        // The box's rectangle in the bubble's coordinates. One's own box ends within 80 of the
        // right edge and starts past the middle, while another's box starts within 80 of the left
        // edge and ends before the middle.
        const QRectF r = box->mapRectToItem(bubble, QRectF(0, 0, box->width(), box->height()));
        if (mine)
            QVERIFY2(r.right() > bubble->width() - 80 && r.left() > bubble->width() / 2,
                qPrintable(QStringLiteral("box at %1..%2").arg(r.left()).arg(r.right())));
        else
            QVERIFY2(r.left() < 80 && r.right() < bubble->width() / 2,
                qPrintable(QStringLiteral("box at %1..%2").arg(r.left()).arg(r.right())));
        QCOMPARE(bool(shown(bubble, "senderName")), nameShown);
        if (nameShown)
            QCOMPARE(textOf(bubble, "senderName"), QStringLiteral("Mika"));
        QCOMPARE(bool(shown(bubble, "bubbleAvatar")), avatarShown);
        // Only one's own message shows a send status.
        QCOMPARE(bool(shown(bubble, "bubbleStatus")), mine);
    }

    // The status of one's own message: ring, red mark, one tick, two ticks.
    void ownStatus_data()
    {
        QTest::addColumn<QVariantMap>("over");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("item");

        // Each row gives the status's shown value and the part that must be visible inside the
        // status.
        QTest::newRow("sending") << QVariantMap {{"isSending", true}} << "sending"
                                 << "sendingRing";
        QTest::newRow("failed") << QVariantMap {{"isFailed", true}} << "failed" << "failedIcon";
        QTest::newRow("sent") << QVariantMap {} << "sent" << "statusTick";
        QTest::newRow("delivered and edited")
            << QVariantMap {{"delivered", true}, {"isEdited", true}} << "delivered"
            << "statusTick";
        // A recall of one's own message still shows the sent tick.
        QTest::newRow("own recalled keeps its tick")
            << QVariantMap {{"kind", "recalled"}, {"isRecalled", true}, {"text", "You recalled a message"}}
            << "sent" << "statusTick";
    }
    void ownStatus()
    {
        QFETCH(QVariantMap, over);
        QFETCH(QString, shown);
        QFETCH(QString, item);
        // isMine is set first and then over is merged on top, so a case's own values win.
        QVERIFY(showRows({merged(baseRow(1), merged({{"isMine", true}}, over))}, false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *status = findVisible(bubble, QStringLiteral("bubbleStatus"));
        QVERIFY(status);
        QCOMPARE(status->property("shown").toString(), shown);
        QVERIFY(findVisible(status, item));
        if (shown == QLatin1String("delivered")) {
            // Delivered uses the done_all icon, and the edited tag shows next to it.
            QCOMPARE(findVisible(status, item)->property("name").toString(),
                QStringLiteral("done_all"));
            QVERIFY(findVisible(bubble, QStringLiteral("editedTag")));
            QCOMPARE(textOf(bubble, "editedTag"), QStringLiteral("edited"));
        }
    }

    // The reply quote shows whom and what it answers, and a tap on it asks to
    // jump to the replied message.
    void replyQuoteJumps()
    {
        const QVariantMap row = merged(baseRow(1),
            {{"hasReply", true}, {"replySenderName", "Ren"}, {"replyText", "\"see you at 8\""},
                {"replyKey", "ren:cm-0"}, {"text", "ok"}});
        QVERIFY(showRows({row}, false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *quote = shown(bubble, "replyQuote");
        QVERIFY(quote);
        // The quote shows the replied sender's name and the snippet exactly as given, quotes
        // included.
        QCOMPARE(textOf(quote, "replyQuoteName"), QStringLiteral("Ren"));
        QCOMPARE(textOf(quote, "replyQuoteSnippet"), QStringLiteral("\"see you at 8\""));
        QSignalSpy jumped(window, SIGNAL(replyTapped(QString)));
        QSignalSpy menu(window, SIGNAL(menuAsked(QString, int, bool)));
        click(window, quote);
        // The jump request carries the replied message's key, ren:cm-0.
        QCOMPARE(jumped.size(), 1);
        QCOMPARE(jumped.at(0).at(0).toString(), QStringLiteral("ren:cm-0"));
        QCOMPARE(menu.size(), 0); // the quote's tap is not the bubble's
    }

    // One chip per emoji with its count; the user's own is drawn with a border,
    // and a tap asks to toggle that emoji.
    void reactionChips()
    {
        const QVariantMap row = merged(baseRow(1),
            {{"reactions",
                QVariantList {reaction("👍", 2, true), reaction("❤️", 1, false)}}});
        QVERIFY(showRows({row}, false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QList<QQuickItem *> chips;
        QTRY_COMPARE((chips = shownAll(bubble, QStringLiteral("reactionChip"))).size(), 2);
        // Chips are sorted by x so that [0] is the leftmost on screen and the order of the checks
        // below does not depend on child order.
        std::sort(chips.begin(), chips.end(),
            [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        // Each chip shows its emoji and count joined by a space.
        QCOMPARE(textOf(chips[0], "reactionChipText"), QStringLiteral("👍 2"));
        QCOMPARE(textOf(chips[1], "reactionChipText"), QStringLiteral("❤️ 1"));
        // Only the user's own reaction has a border wider than zero.
        QVERIFY(chips[0]->property("border").value<QObject *>()->property("width").toReal() > 0);
        QCOMPARE(chips[1]->property("border").value<QObject *>()->property("width").toReal(), 0.0);
        QSignalSpy toggled(window, SIGNAL(chipTapped(QString, QString)));
        // A tap on the second chip asks to toggle that chip's emoji.
        click(window, chips[1]);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.at(0).at(1).toString(), QStringLiteral("❤️"));
    }

    // A text opens the menu on a tap, any kind on a secondary click; a recalled
    // message never does. A tap says so (tapped): the menu waits for a second tap.
    void pointerAsksForTheMenu_data()
    {
        QTest::addColumn<QVariantMap>("over");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("asks");

        // asks says whether the click should ask for the menu.
        QTest::newRow("tap on a text") << QVariantMap {} << int(Qt::LeftButton) << true;
        QTest::newRow("secondary click on a text") << QVariantMap {} << int(Qt::RightButton) << true;
        // A left tap on a file card does not ask for the menu, but a secondary click does.
        QTest::newRow("tap on a file")
            << QVariantMap {{"kind", "file"}, {"fileName", "a.zip"}, {"assetStatus", "done"},
                   {"fileSizeText", "1 KB"}}
            << int(Qt::LeftButton) << false;
        QTest::newRow("secondary click on a file")
            << QVariantMap {{"kind", "file"}, {"fileName", "a.zip"}, {"assetStatus", "done"},
                   {"fileSizeText", "1 KB"}}
            << int(Qt::RightButton) << true;
        // A recalled message asks for no menu, even on a secondary click.
        QTest::newRow("secondary click on a recalled message")
            << QVariantMap {{"kind", "recalled"}, {"isRecalled", true}, {"text", "gone"}}
            << int(Qt::RightButton) << false;
    }
    void pointerAsksForTheMenu()
    {
        QFETCH(QVariantMap, over);
        QFETCH(int, button);
        QFETCH(bool, asks);
        QVERIFY(showRows({merged(baseRow(1), over)}, false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *box = shown(bubble, "bubbleBox");
        QVERIFY(box);
        QSignalSpy menu(window, SIGNAL(menuAsked(QString, int, bool)));
        // Near the box's edge, off the file card's own tap area.
        const QPoint at = box->mapToScene(QPointF(box->width() - 3, 3)).toPoint();
        // The button comes from the data row as an int and is cast back to a mouse button.
        QTest::mouseClick(window, Qt::MouseButton(button), {}, at);
        QCOMPARE(menu.size(), asks ? 1 : 0);
        if (asks) {
            // The request carries the row's key, peer:cm-1.
            QCOMPARE(menu.at(0).at(0).toString(), QStringLiteral("peer:cm-1"));
            // A plain tap on a text says so: the menu waits for a second tap.
            const QString kind = over.value("kind", "text").toString();
            // The kind sent back is compared with kindValue of the same name, so "file" must match
            // the number the model gives files.
            QCOMPARE(menu.at(0).at(1), kindValue(kind));
            // tapped is true only for a left tap on a text. A secondary click, or a tap on any
            // other kind, opens the menu at once.
            QCOMPARE(menu.at(0).at(2).toBool(), kind == QLatin1String("text") && button == Qt::LeftButton);
        }
    }

    // Long texts, CJK among them, wrap inside the box's cap instead of widening
    // the box past the window; past eight lines they fold behind "Expand".
    void longTextWrapsAndFolds()
    {
        // The sentence repeated three times, with no spaces to break at, so wrapping has to happen
        // between CJK characters.
        const QString cjk = QString::fromUtf8("長い日本語の文章は折り返して表示されるべきです。").repeated(3);
        // Twelve lines, more than the eight a folded text shows.
        const QString tall = QStringLiteral("line\n").repeated(12);
        QVERIFY(showRows({merged(baseRow(1), {{"text", cjk}}),
                             merged(baseRow(2), {{"text", tall}})},
            false, 500));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *label = shown(bubble, "bubbleTextLabel");
        QVERIFY(label);
        QVERIFY2(label->property("lineCount").toInt() > 1,
            qPrintable(QString::number(label->property("lineCount").toInt())));
        // Within the box's cap: 0.7 of the 500 window width, at most 350.
        QVERIFY(label->width() <= 0.7 * 500);
        QVERIFY(!shown(bubble, "expandLink"));

        QQuickItem *second = nullptr;
        QTRY_VERIFY((second = bubbleOf(1)));
        QQuickItem *fold = nullptr;
        QTRY_VERIFY((fold = shown(second, "expandLink")));
        QCOMPARE(fold->property("text").toString(), QStringLiteral("Expand"));
        QQuickItem *tallLabel = shown(second, "bubbleTextLabel");
        // Folded, the label shows exactly eight of the twelve lines.
        QCOMPARE(tallLabel->property("lineCount").toInt(), 8);
        click(window, fold);
        // After a tap the link reads Collapse and the label shows more than eight lines.
        QTRY_COMPARE(fold->property("text").toString(), QStringLiteral("Collapse"));
        QVERIFY(tallLabel->property("lineCount").toInt() > 8);
    }

    // The long text's own view unfolds on Expand and folds again on Collapse, the link saying
    // which; a text that fits has no link.
    void expandableTextUnfoldsAndFoldsAgain()
    {
        // trimmed drops the last newline, so the text has exactly 14 lines.
        const QString tall = QStringLiteral("row\n").repeated(14).trimmed();
        QVERIFY(showRows({merged(baseRow(1), {{"text", tall}}), merged(baseRow(2), {{"text", "short"}})},
            false, 500));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *part = shown(bubble, "bubbleText");
        QVERIFY(part);
        // A QML type's class name carries a generated suffix, so only the start of the name is
        // compared.
        QVERIFY2(QByteArray(part->metaObject()->className()).startsWith("ExpandableText"),
            part->metaObject()->className());
        QQuickItem *label = shown(part, "bubbleTextLabel");
        QQuickItem *link = nullptr;
        QTRY_VERIFY((link = shown(part, "expandLink")));
        QCOMPARE(link->property("text").toString(), QStringLiteral("Expand"));
        QCOMPARE(label->property("lineCount").toInt(), 8);
        QVERIFY(label->property("truncated").toBool());
        // The folded height is kept, so collapsing again can be checked to return exactly to it.
        const qreal folded = part->height();

        click(window, link);
        QTRY_COMPARE(link->property("text").toString(), QStringLiteral("Collapse"));
        QVERIFY(part->property("expanded").toBool());
        // Expanded, every one of the 14 lines shows and the label no longer reports truncation.
        QTRY_COMPARE(label->property("lineCount").toInt(), 14);
        QVERIFY(!label->property("truncated").toBool());
        QVERIFY(part->height() > folded);

        click(window, link);
        QTRY_COMPARE(link->property("text").toString(), QStringLiteral("Expand"));
        QVERIFY(!part->property("expanded").toBool());
        QTRY_COMPARE(label->property("lineCount").toInt(), 8);
        // Folding again must restore the exact first height, not just a smaller one.
        QCOMPARE(part->height(), folded);

        QQuickItem *other = nullptr;
        QTRY_VERIFY((other = bubbleOf(1)));
        QVERIFY(shown(other, "bubbleTextLabel"));
        QVERIFY(!shown(other, "expandLink"));
        // The short second row shows its label with no fold link.
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("bubble-expandable-text"));
    }

    // A text of several short lines is as wide as its widest line, and breaks only where it
    // was broken, in Latin and in Japanese, plain and with a link.
    void shortLinesKeepANarrowBox_data()
    {
        QTest::addColumn<QString>("text");
        // Three short lines each, in Latin, in Japanese, and with a link in the middle line.
        QTest::newRow("latin") << QStringLiteral("first line\nthe second line\nthird");
        QTest::newRow("japanese") << QString::fromUtf8("おはよう\n今日はいい天気ですね\nまた");
        QTest::newRow("with a link") << QStringLiteral("look\nhttps://example.com/a\nok");
    }
    void shortLinesKeepANarrowBox()
    {
        QFETCH(QString, text);
        // The second row has the same words joined by spaces, so it fits on one line of the 800
        // window and serves as the measure of all three end to end.
        QVERIFY(showRows({merged(baseRow(1), {{"text", text}}),
                             merged(baseRow(2), {{"text", text.split(QLatin1Char('\n')).join(QLatin1Char(' '))}})},
            false, 800));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)));
        QQuickItem *label = shown(bubble, "bubbleTextLabel");
        QVERIFY(label);
        // Three lines: breaks only at the text's own newlines.
        QTRY_COMPARE(label->property("lineCount").toInt(), 3);
        // As wide as its widest line, well short of the three lines end to end.
        const qreal widestLine = label->property("contentWidth").toReal();
        QVERIFY2(label->width() >= widestLine && label->width() <= widestLine + 3,
            qPrintable(QStringLiteral("%1 for a widest line of %2").arg(label->width()).arg(widestLine)));
        QQuickItem *oneLine = nullptr;
        QTRY_VERIFY((oneLine = bubbleOf(1)));
        QQuickItem *oneLineLabel = shown(oneLine, "bubbleTextLabel");
        QCOMPARE(oneLineLabel->property("lineCount").toInt(), 1);
        // At under 80 percent of the single-line label, the box has not widened to all three lines
        // end to end.
        QVERIFY(label->width() < 0.8 * oneLineLabel->width());
        // The box follows its text.
        QVERIFY(shown(bubble, "bubbleBox")->width() < shown(oneLine, "bubbleBox")->width());
    }

    // A recycled row shows its new message only: another kind's content, a
    // long text folded again, no quote or reactions of the message before.
    void recycledRowShowsItsNewMessage()
    {
        const QString tall = QStringLiteral("line\n").repeated(12);
        // A tall text with a quote and reactions, so the row that is reused has every part to
        // leave behind.
        QVERIFY(showRows({merged(baseRow(1),
                             {{"text", tall}, {"hasReply", true}, {"replySenderName", "Ren"},
                                 {"replyText", "quoted"},
                                 {"reactions", QVariantList {reaction("👍", 1, false)}}})},
            false));
        QQuickItem *before = nullptr;
        QTRY_VERIFY((before = bubbleOf(0)));
        // A QPointer turns null if the delegate is destroyed, so the same-row comparisons below
        // prove the item was reused rather than rebuilt.
        QPointer<QQuickItem> first(before);
        QQuickItem *fold = nullptr;
        QTRY_VERIFY((fold = shown(before, "expandLink")));
        // Expanded before reuse, so the next message must start folded again.
        click(window, fold);
        QTRY_COMPARE(fold->property("text").toString(), QStringLiteral("Collapse"));

        // Another message of the same text: folded, without the quote and reactions.
        rows.replaceRow(0, merged(baseRow(2), {{"text", tall}}));
        QQuickItem *bubble = nullptr;
        // The bubble is only checked once its messageKey shows the new row, peer:cm-2.
        QTRY_VERIFY((bubble = bubbleOf(0)) && bubble->property("messageKey") == QStringLiteral("peer:cm-2"));
        QCOMPARE(bubble, first.data()); // the same row
        QTRY_VERIFY((fold = shown(bubble, "expandLink")));
        QCOMPARE(fold->property("text").toString(), QStringLiteral("Expand"));
        // The new message is folded to eight lines, whatever the row it reuses had.
        QCOMPARE(shown(bubble, "bubbleTextLabel")->property("lineCount").toInt(), 8);
        QVERIFY(!shown(bubble, "replyQuote"));
        QVERIFY(!shown(bubble, "reactionsRow"));

        // Another kind: its content only.
        rows.replaceRow(0, merged(baseRow(3),
            {{"kind", "file"}, {"fileName", "report.pdf"}, {"assetStatus", "none"},
                {"fileSizeText", "2.0 MB"}}));
        // Waits for the file state, which shows only once the row has taken the file message.
        QTRY_VERIFY((bubble = bubbleOf(0)) && shown(bubble, "fileState"));
        QCOMPARE(bubble, first.data());
        QCOMPARE(textOf(bubble, "fileName"), QStringLiteral("report.pdf"));
        // The text label of the earlier message must not show alongside the file card.
        QVERIFY(!shown(bubble, "bubbleTextLabel"));
    }

    // The jump tint marks the row the list jumped to.
    void highlightTintsTheRow()
    {
        // Two rows with only the first highlighted, so the tint on the first and not the second
        // proves the tint follows the role.
        QVERIFY(showRows({merged(baseRow(1), {{"highlighted", true}}), baseRow(2)}, false));
        QQuickItem *first = nullptr;
        QQuickItem *second = nullptr;
        QTRY_VERIFY((first = bubbleOf(0)) && (second = bubbleOf(1)));
        QVERIFY(shown(first, "highlightTint"));
        QVERIFY(!shown(second, "highlightTint"));
    }

    // A reused row keeps the parts it made (the send status, the text's fold
    // link) but shows them only for a message that has them, with that
    // message's state, and sizes its text to the new message alone.
    void reusedRowShowsOnlyTheNewMessagesParts()
    {
        const QString tall = QStringLiteral("line\n").repeated(12);
        // One's own delivered tall text, so the row starts with a status, a fold link and a tall
        // box.
        QVERIFY(showRows({merged(baseRow(1), {{"isMine", true}, {"delivered", true}, {"text", tall}})},
            false));
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleOf(0)) && shown(bubble, "expandLink"));
        QPointer<QQuickItem> first(bubble);
        QQuickItem *status = findVisible(bubble, QStringLiteral("bubbleStatus"));
        QVERIFY(status);
        QCOMPARE(status->property("shown").toString(), QStringLiteral("delivered"));
        QQuickItem *box = shown(bubble, "bubbleBox");
        QVERIFY(box);
        // The box's height with the tall text, compared below with the height after a short text
        // takes the row.
        const qreal tallHeight = box->height();

        // The peer's short text: no status, no fold, the box as small as the text.
        rows.replaceRow(0, merged(baseRow(2), {{"text", QStringLiteral("hi")}}));
        // Waits until the reused bubble carries the peer's message, peer:cm-2.
        QTRY_VERIFY((bubble = bubbleOf(0)) && bubble->property("messageKey") == QStringLiteral("peer:cm-2"));
        QCOMPARE(bubble, first.data());
        QTRY_VERIFY(!shown(bubble, "expandLink"));
        QVERIFY(!findVisible(bubble, QStringLiteral("bubbleStatus")));
        QQuickItem *label = shown(bubble, "bubbleTextLabel");
        QVERIFY(label);
        QCOMPARE(label->property("lineCount").toInt(), 1);
        QQuickItem *part = shown(bubble, "bubbleText");
        QVERIFY(part);
        // The text part is exactly as large as its one-line label: nothing of the folded tall
        // text's size remains.
        QCOMPARE(part->height(), label->height());
        QCOMPARE(part->width(), label->width());
        QTRY_VERIFY(box->height() < tallHeight);
        // The peer's box on the left, past the row's margin only.
        QPointF at = box->mapToItem(bubble, QPointF(0, 0));
        QVERIFY2(at.x() < bubble->width() / 2, qPrintable(QString::number(at.x())));

        // One's own failed message again: the kept status part shows its mark.
        rows.replaceRow(0, merged(baseRow(3), {{"isMine", true}, {"isFailed", true}}));
        // Own failed message: the status part kept from the first message has to show the failed
        // mark.
        QTRY_VERIFY((bubble = bubbleOf(0)) && bubble->property("messageKey") == QStringLiteral("peer:cm-3"));
        QTRY_VERIFY((status = findVisible(bubble, QStringLiteral("bubbleStatus"))));
        QCOMPARE(status->property("shown").toString(), QStringLiteral("failed"));
        QVERIFY(findVisible(status, QStringLiteral("failedIcon")));
        // The box's right edge must now be in the right half, since the message is one's own
        // again.
        at = box->mapToItem(bubble, QPointF(box->width(), 0));
        QVERIFY2(at.x() > bubble->width() / 2, qPrintable(QString::number(at.x())));

        // A file, then a text again: each shows its own content only.
        rows.replaceRow(0, merged(baseRow(4),
            {{"kind", "file"}, {"fileName", "plan.pdf"}, {"assetStatus", "none"}, {"text", ""}}));
        QTRY_VERIFY((bubble = bubbleOf(0)) && shown(bubble, "fileCard"));
        QVERIFY(!shown(bubble, "bubbleText"));
        rows.replaceRow(0, merged(baseRow(5), {{"text", QStringLiteral("see you")}}));
        QTRY_VERIFY((bubble = bubbleOf(0)) && bubble->property("messageKey") == QStringLiteral("peer:cm-5"));
        // Back to a text: the file card must go, and the label shows the new words only.
        QTRY_VERIFY(!shown(bubble, "fileCard"));
        QCOMPARE(textOf(bubble, "bubbleTextLabel"), QStringLiteral("see you"));
    }
};

QUILLMERE_TEST(ConversationBubbleViews)
#include "tst_bubble_views.moc"
