// Rules of the conversation screen that need no core: which actions a message
// offers, the composer's cut at the length limit, and what the history rows
// show for a message.

#include "MembersByIds.h"
#include "ArenaCheck.h"
#include "FakeHandler.h"
#include "TestJson.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/PrivateChatPageState.h"
#include "libso/HandlerAsync.h"
#include "models/Global.h"
#include "models/User.h"
#include "conversation/ChatComposer.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/RowArena.h"
#include "conversation/composer/ChatKeyHandler.h"
#include "conversation/MessageActions.h"
#include "gen_l10n/L10n.h"
#include "ui/MixedLengthFormatter.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "TestRegistry.h"

namespace {

// Tests the conversation rules without a running core, using Qt's table-driven tests: each *_data
// slot builds rows of Message values, mostly through ruleMessage, and its partner slot passes each
// row to MessageActions, ChatComposer, ChatKeyHandler or a ChatHistoryModel and compares what
// comes back. Every message is stamped relative to the fixed clock kNow, so an age such as 119,000
// ms stays exact no matter when the test runs. The page-state tests install AnsweringCore instead,
// whose answers arrive through the event loop, so they must spin it with QSignalSpy::wait, qWait
// or the QTRY macros before checking. Some slots set process-wide values in Global, and these stay
// set for the slots that run after them.
constexpr qint64 kNow = 1'700'000'000'000;

// Builds a message in chat "peer" from sender "me" with client id "c1". Its content is the given
// JSON with "text":"hello" added only when absent, and its timestamp is kNow - ageMs. For example,
// ageMs 120,000 puts it exactly two minutes before kNow, while a negative age puts it after kNow.
// Defaults are chat type "P" and an empty status.
Message ruleMessage(const QString &type, const QString &status = QString(), qint64 ageMs = 0,
    const QString &chatType = QStringLiteral("P"), const Json &content = Json::object())
{
    Message m;
    m.chatId = QStringLiteral("peer");
    m.chatType = chatType;
    m.senderId = QStringLiteral("me");
    m.clientMessageId = QStringLiteral("c1");
    m.contentType = type;
    // The JSON is copied because content arrives as a const reference. A caller's own "text" is
    // never overwritten, which is how the burn-after-reading and arena rows set their own text.
    Json c = content;
    if (!c.contains("text"))
        c["text"] = "hello";
    // Message::content is a QString, so the object is stored as its serialized JSON text.
    m.content = QString::fromStdString(c.dump());
    m.status = status;
    m.timestamp = kNow - ageMs;
    return m;
}

// A fake core whose asynchronous calls are answered, after the caller's step,
// from a table by method.
struct AnsweringCore
{
    // The handler installed for the whole process; its recorded calls are what tests read back
    // through callsOf.
    FakeHandler fake;
    QHash<QString, Json> async; // method -> result {code, message, data}
    // Answers for synchronous calls, keyed by method name. Like async, any method missing here
    // gets the success envelope with null data.
    QHash<QString, Json> sync;

    AnsweringCore()
    {
        // Synchronous calls are answered at once from the table. A test therefore lists only the
        // methods whose answers matter to it.
        fake.onCall = [this](const QString &method, const QString &) {
            return sync.value(method, Json {{"code", 0}, {"message", ""}, {"data", nullptr}});
        };
        // Each asynchronous call returns a fresh id at once, "req-1", "req-2" and so on from the
        // incremented asyncCounter. The result is looked up now, at call time, so changing async
        // later only affects calls made after the change.
        fake.onAsync = [this](const QString &method, const QString &) {
            const QString id = QStringLiteral("req-%1").arg(++fake.asyncCounter);
            const Json result
                = async.value(method, Json {{"code", 0}, {"message", ""}, {"data", nullptr}});
            // The zero-delay timer posts the reply to the event loop. It therefore arrives only
            // after the calling step has returned with its id, and nothing is seen until the test
            // spins the loop.
            QTimer::singleShot(0, [id, method, result] {
                HandlerAsync::handleApiResponse(Json {{"request_id", id.toStdString()},
                    {"service_name", method.toStdString()}, {"result", result}});
            });
            return id;
        };
        // Installs the fake for this object's lifetime. Each test makes its own core, so table
        // entries never carry over from one test to the next.
        setHandler(&fake);
    }
    // Clears the handler so nothing reaches the destroyed fake. Page states built in an inner
    // scope are destroyed first, so their closing calls are still recorded.
    ~AnsweringCore() { setHandler(nullptr); }
};

// Wraps data in the success envelope: code 0 and an empty message, the same shape the fake answers
// with by default.
Json ok(Json data)
{
    return Json {{"code", 0}, {"message", ""}, {"data", std::move(data)}};
}

} // namespace

// QtTest runs the private slots in declaration order and feeds each slot the rows of its *_data
// partner.
class TestConversationRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The English locale fixes the texts compared below, such as "you recalled a message" and
        // "1 members".
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    // The menu's entries follow the message's kind, status, age and owner.
    void offeredActions_data()
    {
        // The message under test; its sender is always "me" unless the row changes it.
        QTest::addColumn<Message>("m");
        // Ownership is passed to the rule directly, apart from senderId: the "another's text" row
        // still has sender "me" but gives false here.
        QTest::addColumn<bool>("mine");
        // The answer the file-existence predicate gives for every string it is asked about.
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QStringList>("expected");
        // All eight actions, in their menu order. Every expected list keeps this order, so
        // QCOMPARE checks the order as well as the set.
        const QStringList all {"react", "forward", "reply", "quote", "copy", "recall", "edit", "details"};
        // An age of 119,000 ms is one second under two minutes, so the message is still inside the
        // recall window.
        QTest::newRow("own private text at 1:59 offers recall and edit")
            << ruleMessage("text", "", 119'000) << true << false << all;
        // At exactly 120,000 ms recall is dropped while edit stays, so recall needs an age
        // strictly under 120,000 ms.
        QTest::newRow("at 2:00 recall is gone")
            << ruleMessage("text", "", 120'000) << true << false
            << QStringList {"react", "forward", "reply", "quote", "copy", "edit", "details"};
        // At 300,000 ms, five minutes, edit is dropped as well.
        QTest::newRow("at 5:00 edit is gone too")
            << ruleMessage("text", "", 300'000) << true << false
            << QStringList {"react", "forward", "reply", "quote", "copy", "details"};
        // The same young own text in chat type "G" keeps recall but loses edit.
        QTest::newRow("a group text is never edited")
            << ruleMessage("text", "", 1000, "G") << true << false
            << QStringList {"react", "forward", "reply", "quote", "copy", "recall", "details"};
        QTest::newRow("another's text: neither recall nor edit")
            << ruleMessage("text", "", 1000) << false << false
            << QStringList {"react", "forward", "reply", "quote", "copy", "details"};
        // A message still sending drops reply and quote but keeps recall and edit.
        QTest::newRow("sending: recall but no reply or quote")
            << ruleMessage("text", "sending", 1000) << true << false
            << QStringList {"react", "forward", "copy", "recall", "edit", "details"};
        QTest::newRow("failed: no reply, recall or edit")
            << ruleMessage("text", "failed", 1000) << true << false
            << QStringList {"react", "forward", "copy", "details"};
        // A downloaded voice with a file id, whose file is present (true below), still offers
        // neither forward nor copy.
        Message voice = ruleMessage("voice", "", 1000);
        voice.assetStatus = Message::AssetStatus::Done;
        voice.assetFileId = "abcdef";
        QTest::newRow("voice is never forwarded")
            << voice << false << true << QStringList {"react", "reply", "details"};
        QTest::newRow("image not downloaded: no forward, no save")
            << ruleMessage("image", "", 1000) << false << false << QStringList {"react", "reply", "details"};
        // The image copies the voice's done status and file id; only the content type changes.
        Message image = voice;
        image.contentType = "image";
        QTest::newRow("image downloaded: forward and save")
            << image << false << true << QStringList {"react", "forward", "reply", "save", "details"};
        // The same done image with the predicate answering false: save stays in the menu but
        // forward drops out.
        QTest::newRow("image marked done but its file is gone: save, no forward")
            << image << false << false << QStringList {"react", "reply", "save", "details"};
        QTest::newRow("contact card without asset: no forward")
            << ruleMessage("contact", "", 1000) << false << false << QStringList {"react", "reply", "details"};
        QTest::newRow("recalled: no menu")
            << ruleMessage("text", "recalled", 1000) << true << false << QStringList {};
        QTest::newRow("burned: no menu")
            << ruleMessage("text", "burned", 1000) << false << false << QStringList {};
        // A burn_ttl in the content empties the menu even for the user's own message.
        QTest::newRow("burn after reading, even own: no menu")
            << ruleMessage("text", "", 1000, "P", Json {{"text", "x"}, {"burn_ttl", 10}}) << true
            << false << QStringList {};
    }
    void offeredActions()
    {
        QFETCH(Message, m);
        QFETCH(bool, mine);
        QFETCH(bool, fileThere);
        QFETCH(QStringList, expected);
        User self;
        self.userId = QStringLiteral("me");
        // The current user and the support directory are process-wide and stay set for every later
        // slot.
        Global::setCurrentUser(self);
        Global::appSupportDir = QDir::tempPath();
        QStringList names;
        // offered takes the message, the ownership flag, the fixed clock and a predicate; the
        // lambda ignores its string argument and always answers fileThere.
        for (const MessageActions::Action a :
            MessageActions::offered(m, mine, kNow, [&](const QString &) { return fileThere; }))
            names << MessageActions::nameOf(a);
        QCOMPARE(names, expected);
    }

    void saveExtension_data()
    {
        QTest::addColumn<Message>("m");
        QTest::addColumn<QString>("ext");
        // A ".png" given in the image part is kept as it is.
        QTest::newRow("a png image keeps its own extension")
            << ruleMessage("image", "", 0, "P", Json {{"image", {{"file_ext", ".png"}}}}) << ".png";
        // An image with no file_ext falls back to ".jpg".
        QTest::newRow("an image without one is a jpg") << ruleMessage("image") << ".jpg";
        // An extension containing path separators is not taken for an image; it falls back to
        // ".jpg" instead.
        QTest::newRow("an image with a hostile extension is a jpg")
            << ruleMessage("image", "", 0, "P", Json {{"image", {{"file_ext", "/../x"}}}}) << ".jpg";
        // A video gets ".mp4" without reading any part of its content.
        QTest::newRow("video") << ruleMessage("video") << ".mp4";
        // For files the extension is the text from the last dot of file_name onward, so "a.tar.gz"
        // gives ".gz".
        QTest::newRow("the last extension of a file name")
            << ruleMessage("file", "", 0, "P", Json {{"file", {{"file_name", "a.tar.gz"}}}}) << ".gz";
        // A name with no dot gives the empty string.
        QTest::newRow("a file name without one")
            << ruleMessage("file", "", 0, "P", Json {{"file", {{"file_name", "notes"}}}}) << "";
        // In "x./../../evil" the last dot is the one just before "/evil", so the result is
        // "./evil". It is returned unchanged, and the caller that writes the file is the one
        // expected to refuse it.
        QTest::newRow("an extension that climbs out is given as it is, to be refused")
            << ruleMessage("file", "", 0, "P", Json {{"file", {{"file_name", "x./../../evil"}}}})
            << "./evil";
    }
    void saveExtension()
    {
        QFETCH(Message, m);
        QFETCH(QString, ext);
        // Only the message is needed; no Global state is read here.
        QCOMPARE(MessageActions::saveExtension(m), ext);
    }

    // The composer's budget cuts where a character ends, never inside one.
    void composerCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        // ASCII costs one unit per character, so 6144 of them fill the budget exactly.
        const QString ascii(6144, QLatin1Char('a'));
        QTest::newRow("6144 ASCII units fit") << ascii << ascii;
        QTest::newRow("the 6145th is cut") << ascii + "b" << ascii;
        // Each CJK character costs three units: 2048 × 3 = 6144 fits, and a 2049th would bring the
        // total to 6147.
        const QString cjk(2048, QChar(0x4E2D));
        QTest::newRow("2048 CJK characters fit, the 2049th is cut") << cjk + QChar(0x6587) << cjk;
        // é (U+00E9) is outside ASCII yet still costs one unit, so 6144 of them fit.
        QTest::newRow("é costs one unit") << QString(6144, QChar(0xE9)) << QString(6144, QChar(0xE9));
        // head plus "x" is 6143 units; the emoji's six would reach 6149, so the whole pair goes
        // rather than half of it.
        const QString head(6142, QLatin1Char('a'));
        // A surrogate pair costs 6: it cannot start at 6143.
        QTest::newRow("an emoji across the limit goes whole")
            << head + QStringLiteral("x😀") << head + "x";
        // Three surrogate pairs joined by two zero-width joiners, shown as a single character.
        const QString family = QStringLiteral("👨\u200D👩\u200D👧");
        // 6130 + 6 + 6 fits but 6130 + 18 = 6148 does not, whatever the joiners cost. Because the
        // cut keeps the cluster whole, none of its parts stay.
        const QString before(6130, QLatin1Char('a'));
        QTest::newRow("a joined emoji across the limit goes whole")
            << before + family << before;
        // 6143 + "e" would be exactly 6144, but its combining mark goes past the limit, and the
        // letter is dropped along with its mark.
        QTest::newRow("a letter with its combining mark goes whole")
            << QString(6143, QLatin1Char('a')) + QStringLiteral("e\u0301") << QString(6143, QLatin1Char('a'));
    }
    void composerCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        ChatComposer composer;
        // The spy counts truncated, which setText emits once for a cut and never when the text
        // fits.
        QSignalSpy cut(&composer, &ChatComposer::truncated);
        composer.setText(text);
        QCOMPARE(composer.text(), kept);
        QCOMPARE(cut.count(), text == kept ? 0 : 1);
        // Whatever the row, the kept text must fit the budget and leave no lone surrogate.
        QVERIFY(MixedLengthFormatter::cost(composer.text()) <= composer.maxLength());
        QVERIFY(composer.text().isValidUtf16());
    }

    // The Command key of other desktops is Meta here: Meta+V pastes like Ctrl+V.
    void commandVPastes()
    {
        // Meta+V is classified as paste, the same as Ctrl+V.
        QCOMPARE(ChatKeyHandler::classify(Qt::Key_V, Qt::MetaModifier), ChatKeyHandler::Action::paste);
        // Meta+Return sends.
        QCOMPARE(ChatKeyHandler::classify(Qt::Key_Return, Qt::MetaModifier), ChatKeyHandler::Action::send);
        // Keypad Enter is passed on to the editor's own handling and does not send.
        QCOMPARE(ChatKeyHandler::classify(Qt::Key_Enter, Qt::KeypadModifier), ChatKeyHandler::Action::passOn);
    }

    // Whitespace alone is nothing to send; a send under way stops a second one.
    void composerCanSend()
    {
        ChatComposer composer;
        // Text of spaces, a newline and a tab counts as no text, so canSend is false.
        composer.setTextFromCode(QStringLiteral(" \n\t "));
        QVERIFY(!composer.hasText());
        QVERIFY(!composer.canSend());
        // Surrounding spaces don't matter once a visible character is present.
        composer.setTextFromCode(QStringLiteral(" hi "));
        QVERIFY(composer.canSend());
        // While a send is under way the text is kept but canSend turns false, which blocks a
        // second send.
        composer.setSending(true);
        QVERIFY(composer.hasText());
        QVERIFY(!composer.canSend());
    }

    // What a row shows of a message.
    void rowTexts_data()
    {
        QTest::addColumn<Message>("m");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // A plain text row shows the content's text field.
        QTest::newRow("text") << ruleMessage("text") << "text" << "hello";
        // An unknown content type such as "sticker" falls back to the text kind and shows the text
        // field.
        QTest::newRow("an unknown kind is text") << ruleMessage("sticker") << "text" << "hello";
        // A contact with no contact object in its content is shown as text.
        QTest::newRow("a contact without its card is text")
            << ruleMessage("contact") << "text" << "hello";
        // With a card present the kind becomes contactCard, while TextRole still carries the text
        // field.
        QTest::newRow("a contact card")
            << ruleMessage("contact", "", 0, "P", Json {{"contact", {{"user_id", "u9"}, {"nickname", "Kai"}}}})
            << "contactCard" << "hello";
        // The sender "me" matches the own id given to setNames, so the own recall phrase is used.
        QTest::newRow("own recalled") << ruleMessage("text", "recalled") << "recalled"
                                      << "you recalled a message";
        Message other = ruleMessage("text", "recalled");
        // A 26-character id with no known name is shortened to its first seven and last seven
        // characters around "...".
        other.senderId = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("another's recalled, unknown name: the id shortened")
            << other << "recalled" << "abcdefg...tuvwxyz recalled a message";
        // A burned message uses the recalled kind but has its own phrase.
        QTest::newRow("burned") << ruleMessage("text", "burned") << "recalled"
                                << "This message has been burned";
        Message system = ruleMessage("system");
        // This content is not JSON, so the system row shows it verbatim.
        system.content = QStringLiteral("plain system line");
        QTest::newRow("a system line without payload shows its raw content")
            << system << "system" << "plain system line";
    }
    void rowTexts()
    {
        QFETCH(Message, m);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        ChatHistoryModel model;
        // The three trailing lookups are empty, so no sender name is ever found and the shortened
        // id is used.
        model.setNames(ChatRowNames {QStringLiteral("me"), true, {}, {}, {}});
        model.setMessages({m});
        const QModelIndex row = model.index(0);
        // KindRole carries an int, which is cast back to MessageKind::Kind and named for
        // comparison.
        QCOMPARE(MessageKind::nameOf(MessageKind::Kind(model.data(row, ChatHistoryModel::KindRole).toInt())),
            kind);
        QCOMPARE(model.data(row, ChatHistoryModel::TextRole).toString(), text);
    }

    // What a bubble reads of a file or voice message comes as roles, not as raw content.
    void fileRoles_data()
    {
        QTest::addColumn<Message>("m");
        QTest::addColumn<int>("assetState");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("duration");
        const Json file {{"file", {{"file_name", "a.pdf"}, {"mime_type", "application/pdf"},
                                      {"file_ext", ".pdf"}, {"file_size", 10}}}};
        // Takes the message by value, sets its asset status from the text form and returns the
        // copy; pdf itself is never modified.
        const auto withStatus = [](Message m, const char *status) {
            m.setAssetStatusText(QString::fromLatin1(status));
            return m;
        };
        const Message pdf = ruleMessage("file", "", 0, "P", file);
        // "none" maps to missing, "downloading" to downloading and "failed" to failed.
        QTest::newRow("a file not fetched") << withStatus(pdf, "none") << int(ChatHistoryModel::AssetMissing)
                                            << "application/pdf" << ".pdf" << 0;
        QTest::newRow("a file coming") << withStatus(pdf, "downloading")
                                       << int(ChatHistoryModel::AssetDownloading) << "application/pdf"
                                       << ".pdf" << 0;
        QTest::newRow("a fetch that failed") << withStatus(pdf, "failed") << int(ChatHistoryModel::AssetFailed)
                                             << "application/pdf" << ".pdf" << 0;
        // Adds asset metadata with a failure message and a reason, next to the status text.
        const auto withReason = [](Message m, const char *status, const char *reason) {
            m.setAssetStatusText(QString::fromLatin1(status));
            m.metadata = QString::fromStdString(
                Json {{"asset", {{"failed_err", "not fetched"}, {"reason", reason}}}}.dump());
            return m;
        };
        // A failure whose reason is low_disk_space becomes the waiting-for-space state.
        QTest::newRow("not fetched for the disk's space") << withReason(pdf, "failed", "low_disk_space")
            << int(ChatHistoryModel::AssetWaitingForSpace) << "application/pdf" << ".pdf" << 0;
        // Any other reason stays a plain failure.
        QTest::newRow("a failure of another reason") << withReason(pdf, "failed", "something else")
            << int(ChatHistoryModel::AssetFailed) << "application/pdf" << ".pdf" << 0;
        // Once the status is done, a leftover low_disk_space reason no longer counts.
        QTest::newRow("fetched after waiting for space") << withReason(pdf, "done", "low_disk_space")
            << int(ChatHistoryModel::AssetPresent) << "application/pdf" << ".pdf" << 0;
        QTest::newRow("a file here") << withStatus(pdf, "done") << int(ChatHistoryModel::AssetPresent)
                                     << "application/pdf" << ".pdf" << 0;
        // Unknown status texts such as "compressing" are treated as present.
        QTest::newRow("a status this version does not know: the file is here")
            << withStatus(pdf, "compressing") << int(ChatHistoryModel::AssetPresent) << "application/pdf"
            << ".pdf" << 0;
        // A voice takes its extension and duration from the voice part and leaves the MIME type
        // empty.
        QTest::newRow("a voice: its file's extension and length")
            << withStatus(ruleMessage("voice", "", 0, "P", Json {{"voice", {{"file_ext", ".m4a"}, {"duration", 7}}}}),
                   "none")
            << int(ChatHistoryModel::AssetMissing) << "" << ".m4a" << 7;
        // A mime_type of the wrong type (the number 5) discards the whole file part. The roles
        // then fall back to application/octet-stream and an empty extension, even though file_ext
        // is a valid string.
        QTest::newRow("a file part of another shape: the record's defaults")
            << withStatus(ruleMessage("file", "", 0, "P", Json {{"file", {{"mime_type", 5}, {"file_ext", ".x"}}}}),
                   "done")
            << int(ChatHistoryModel::AssetPresent) << "application/octet-stream" << "" << 0;
        // "uploading" counts as present.
        QTest::newRow("a file going out") << withStatus(pdf, "uploading") << int(ChatHistoryModel::AssetPresent)
                                          << "application/pdf" << ".pdf" << 0;
        QTest::newRow("a status text of no known kind") << withStatus(pdf, "queued")
                                                        << int(ChatHistoryModel::AssetPresent)
                                                        << "application/pdf" << ".pdf" << 0;
        // A text row has no asset: missing, with empty strings and zero duration.
        QTest::newRow("a text") << ruleMessage("text") << int(ChatHistoryModel::AssetMissing) << "" << "" << 0;
    }
    void fileRoles()
    {
        QFETCH(Message, m);
        QFETCH(int, assetState);
        QFETCH(QString, mimeType);
        QFETCH(QString, ext);
        QFETCH(int, duration);
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), false, {}, {}, {}});
        model.setMessages({m});
        const QModelIndex row = model.index(0);
        const QHash<int, QByteArray> names = model.roleNames();
        // These are the role names views bind to, so renaming a role breaks bindings even when
        // data() stays correct.
        QCOMPARE(names.value(ChatHistoryModel::AssetStateRole), QByteArray("assetState"));
        QCOMPARE(names.value(ChatHistoryModel::FileMimeTypeRole), QByteArray("fileMimeType"));
        QCOMPARE(names.value(ChatHistoryModel::FileExtRole), QByteArray("fileExt"));
        QCOMPARE(names.value(ChatHistoryModel::VoiceDurationRole), QByteArray("voiceDuration"));
        QCOMPARE(model.data(row, ChatHistoryModel::AssetStateRole).toInt(), assetState);
        QCOMPARE(model.data(row, ChatHistoryModel::FileMimeTypeRole).toString(), mimeType);
        QCOMPARE(model.data(row, ChatHistoryModel::FileExtRole).toString(), ext);
        QCOMPARE(model.data(row, ChatHistoryModel::VoiceDurationRole).toInt(), duration);
    }

    // The link preview and the contact card come as roles of their own, typed; nothing of
    // the raw content's key names.
    void cardRoles_data()
    {
        QTest::addColumn<Message>("m");
        QTest::addColumn<QVariantMap>("preview");
        QTest::addColumn<QVariantMap>("contact");
        // The raw preview uses snake_case keys.
        const Json preview {{"url", "https://a.example/p"}, {"title", "A page"},
            {"description", "About it"}, {"image_url", "https://a.example/p.png"},
            {"site_name", "Example"}};
        // The role converts them to camelCase keys, so views never see the raw key names.
        const QVariantMap previewMap {{"url", "https://a.example/p"}, {"title", "A page"},
            {"description", "About it"}, {"siteName", "Example"},
            {"imageUrl", "https://a.example/p.png"}};
        QTest::newRow("a text with a preview")
            << ruleMessage("text", "", 0, "P", Json {{"link_preview", preview}}) << previewMap
            << QVariantMap();
        // A preview with only a url still yields every key, with empty strings for the missing
        // fields.
        QTest::newRow("a preview with only its address")
            << ruleMessage("text", "", 0, "P", Json {{"link_preview", {{"url", "https://b.example"}}}})
            << QVariantMap {{"url", "https://b.example"}, {"title", ""}, {"description", ""},
                   {"siteName", ""}, {"imageUrl", ""}}
            << QVariantMap();
        // Without a url the preview counts as absent, and the role gives an empty map.
        QTest::newRow("a preview without an address counts for none")
            << ruleMessage("text", "", 0, "P", Json {{"link_preview", {{"title", "T"}}}}) << QVariantMap()
            << QVariantMap();
        // A recalled text drops its preview even though the metadata still holds it.
        QTest::newRow("a recalled text keeps no preview")
            << ruleMessage("text", "recalled", 0, "P", Json {{"link_preview", preview}}) << QVariantMap()
            << QVariantMap();
        QTest::newRow("a plain text") << ruleMessage("text") << QVariantMap() << QVariantMap();
        QTest::newRow("a contact card")
            << ruleMessage("contact", "", 0, "P",
                   Json {{"contact", {{"user_id", "u9"}, {"nickname", "Kai"}, {"avatar_url", "https://a/k.png"}}}})
            << QVariantMap()
            << QVariantMap {{"userId", "u9"}, {"nickname", "Kai"}, {"avatarUrl", "https://a/k.png"}};
        // A missing avatar_url gives an empty avatarUrl; the key is still present.
        QTest::newRow("a contact card without a picture")
            << ruleMessage("contact", "", 0, "P", Json {{"contact", {{"user_id", "u9"}, {"nickname", "Kai"}}}})
            << QVariantMap() << QVariantMap {{"userId", "u9"}, {"nickname", "Kai"}, {"avatarUrl", ""}};
        // A contact field that is a string and not an object gives no card.
        QTest::newRow("a contact card of another shape: the plain text")
            << ruleMessage("contact", "", 0, "P", Json {{"contact", "u9"}}) << QVariantMap() << QVariantMap();
    }
    void cardRoles()
    {
        QFETCH(Message, m);
        QFETCH(QVariantMap, preview);
        QFETCH(QVariantMap, contact);
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), false, {}, {}, {}});
        model.setMessages({m});
        const QModelIndex row = model.index(0);
        const QHash<int, QByteArray> names = model.roleNames();
        QCOMPARE(names.value(ChatHistoryModel::LinkPreviewRole), QByteArray("linkPreview"));
        QCOMPARE(names.value(ChatHistoryModel::ContactCardRole), QByteArray("contactCard"));
        QCOMPARE(model.data(row, ChatHistoryModel::LinkPreviewRole).toMap(), preview);
        QCOMPARE(model.data(row, ChatHistoryModel::ContactCardRole).toMap(), contact);
    }

    // A fetch that ends changes the row's state in place.
    void assetStateFollowsTheStatus()
    {
        // The row starts in the downloading state.
        Message m = ruleMessage("file", "", 0, "P", Json {{"file", {{"file_name", "a.pdf"}}}});
        m.assetStatus = Message::AssetStatus::Downloading;
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), false, {}, {}, {}});
        model.setMessages({m});
        // The spy is attached after setMessages, so only the signal from replaceAt is counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        m.assetStatus = Message::AssetStatus::Done;
        model.replaceAt(0, m);
        QCOMPARE(changed.size(), 1);
        // The third dataChanged argument is the role list, and an empty list means every role
        // changed.
        const QList<int> roles = changed[0][2].value<QList<int>>();
        QVERIFY(roles.isEmpty() || roles.contains(ChatHistoryModel::AssetStateRole));
        QCOMPARE(model.data(model.index(0), ChatHistoryModel::AssetStateRole).toInt(),
            int(ChatHistoryModel::AssetPresent));
    }

    // The quote of a reply: the host's name first, the quote text over the
    // replied message, the metadata's snippet when that is not loaded.
    void replyQuote()
    {
        ChatHistoryModel model;
        // Both lookups know only "u2", and the same name is returned for it each time.
        model.setNames(ChatRowNames {QStringLiteral("me"), true,
            [](const QString &id) { return id == "u2" ? QStringLiteral("Ren in group") : QString(); },
            {}, [](const QString &id) { return id == "u2" ? QStringLiteral("Ren in group") : QString(); }});
        // The target is a 60-character text from u2 with id t1. It is loaded in the model, so
        // replies to it can read its current text.
        Message target = ruleMessage("text", "", 5000, "G", Json {{"text", QString(60, QLatin1Char('x')).toStdString()}});
        target.senderId = "u2";
        target.clientMessageId = "t1";
        // Each reply is a group text carrying only its metadata; the model must find its target
        // from that metadata.
        auto reply = [](const char *id, const Json &meta) {
            Message m = ruleMessage("text", "", 1000, "G");
            m.clientMessageId = QString::fromLatin1(id);
            m.replyToMessageId = -1;
            m.metadata = QString::fromStdString(meta.dump());
            return m;
        };
        // Points at the loaded target with an empty quote text, so the row shows the lookup's name
        // and the target's own text. The metadata's name claim and snippet are ignored.
        const Json toT1 {{"reply_to_sender_id", "u2"}, {"reply_to_client_message_id", "t1"},
            {"reply_to_sender_name", "sender's own claim"}, {"reply_to_content_snippet", "from metadata"},
            {"reply_quote_text", ""}};
        // Points at the same target but carries its own quote text "xx".
        Json quoted = toT1;
        quoted["reply_quote_text"] = "xx";
        // Points at a message that is not loaded, so the metadata's name and snippet are all there
        // is to show.
        const Json elsewhere {{"reply_to_sender_id", "u7"}, {"reply_to_client_message_id", "gone"},
            {"reply_to_sender_name", "Old name"}, {"reply_to_content_snippet", "from metadata"},
            {"reply_quote_text", ""}};
        // The rows are r1 to r4 at indexes 0 to 3 and the target at index 4.
        model.setMessages({reply("r1", {{"reply_metadata", toT1}}), reply("r2", {{"reply_metadata", quoted}}),
            reply("r3", {{"reply_metadata", elsewhere}}), reply("r4", Json::object()), target});
        auto at = [&](int row, int role) { return model.data(model.index(row), role).toString(); };
        // The name comes from the lookup, not from "sender's own claim".
        QCOMPARE(at(0, ChatHistoryModel::ReplySenderNameRole), QStringLiteral("Ren in group"));
        // 60 characters are cut to 50 followed by "...".
        QCOMPARE(at(0, ChatHistoryModel::ReplyTextRole), QString(50, QLatin1Char('x')) + "...");
        // The reply key joins the sender id and the client message id with a colon.
        QCOMPARE(at(0, ChatHistoryModel::ReplyKeyRole), QStringLiteral("u2:t1"));
        // A reply's own quote text is shown inside double quotes.
        QCOMPARE(at(1, ChatHistoryModel::ReplyTextRole), QStringLiteral("\"xx\""));
        QCOMPARE(at(2, ChatHistoryModel::ReplySenderNameRole), QStringLiteral("Old name"));
        QCOMPARE(at(2, ChatHistoryModel::ReplyTextRole), QStringLiteral("from metadata"));
        // Without any reply metadata the name falls back to "Unknown".
        QCOMPARE(at(3, ChatHistoryModel::ReplySenderNameRole), QStringLiteral("Unknown"));

        // The replied message edited: the quote that shows its text follows, in place.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        Message edited = target;
        edited.content = QStringLiteral("{\"text\":\"short now\"}");
        edited.status = "edited";
        // indexOf finds the target at row 4 and replaceAt swaps in the edited copy.
        model.replaceAt(model.indexOf("u2", "t1"), edited);
        QCOMPARE(at(0, ChatHistoryModel::ReplyTextRole), QStringLiteral("short now"));
        // r2 shows its own quote text, so the edit leaves it unchanged and it is not redrawn.
        QCOMPARE(at(1, ChatHistoryModel::ReplyTextRole), QStringLiteral("\"xx\""));
        QCOMPARE(changed.count(), 2); // the edited row and the one quote that shows it
    }

    // Names that come later redraw only the rows they change, in runs of neighbours.
    void namesRedrawOnlyTheRowsTheyChange()
    {
        QString peerName;
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), true,
            [&](const QString &id) { return id == "u2" ? peerName : QString(); }, {}, {}});
        QList<Message> rows;
        for (int i = 0; i < 6; ++i) {
            Message m = ruleMessage("text", "", 6000 - i * 1000, "G");
            m.clientMessageId = QStringLiteral("c%1").arg(i);
            // Rows 1, 2 and 4 are the peer's.
            m.senderId = i == 1 || i == 2 || i == 4 ? QStringLiteral("u2") : QStringLiteral("u3");
            rows << m;
        }
        model.setMessages(rows);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // With the name still empty nothing differs, and no signal is sent.
        model.refreshNames();
        QCOMPARE(changed.count(), 0);
        peerName = QStringLiteral("Ren");
        model.refreshNames();
        // Rows 1 and 2 make one run and row 4 another, so there are two signals and not three.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(changed[1][0].toModelIndex().row(), 4);
        QCOMPARE(changed[1][1].toModelIndex().row(), 4);
        // The change names SenderNameRole, so views refresh only that role.
        QVERIFY(changed[0][2].value<QList<int>>().contains(ChatHistoryModel::SenderNameRole));
        QCOMPARE(model.data(model.index(4), ChatHistoryModel::SenderNameRole).toString(), QStringLiteral("Ren"));
        // Row 3 belongs to u3, whom the lookup doesn't know.
        QCOMPARE(model.data(model.index(3), ChatHistoryModel::SenderNameRole).toString(), QString());
    }

    void reactions()
    {
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), false, {}, {}, {}});
        Message m = ruleMessage("text");
        // reactions maps each emoji to a map of user ids. The entry that is not an object is
        // dropped.
        m.metadata = QStringLiteral(
            R"({"reactions":{"👍":{"u2":1,"me":1},"🔥":{"u2":1},"😂":"not an object"}})");
        model.setMessages({m});
        const QVariantList chips = model.data(model.index(0), ChatHistoryModel::ReactionsRole).toList();
        // Three entries minus the malformed one leaves two chips.
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(0).toMap().value("emoji").toString(), QStringLiteral("👍"));
        // The count is the number of users under the emoji, here u2 and me.
        QCOMPARE(chips.at(0).toMap().value("count").toInt(), 2);
        // mine holds because "me", the own id given to setNames, is among the users.
        QVERIFY(chips.at(0).toMap().value("mine").toBool());
        // The second chip has u2 alone.
        QVERIFY(!chips.at(1).toMap().value("mine").toBool());
    }

    // The group screen: the disabled bar from the page information, the entry
    // only for a joined member of an active group, the senders named from the
    // member map, and closing with the draft, the unread mark and the
    // unsubscribe of this group only.
    void groupOpenAndClose_data()
    {
        QTest::addColumn<QString>("groupStatus");
        QTest::addColumn<QString>("memberStatus");
        QTest::addColumn<QString>("disabledText");
        QTest::addColumn<bool>("entered");
        // Only a joined member of an active group sees no bar and enters the group.
        QTest::newRow("joined, active") << "active" << "joined" << "" << true;
        QTest::newRow("disbanded") << "disbanded" << "joined" << "Group has been disbanded" << false;
        // A user who left sees the not-a-member bar.
        QTest::newRow("left") << "active" << "left" << "You are not a member of this group" << false;
    }
    void groupOpenAndClose()
    {
        QFETCH(QString, groupStatus);
        QFETCH(QString, memberStatus);
        QFETCH(QString, disabledText);
        QFETCH(bool, entered);
        // Current user id used by the page state during this slot.
        Global::currentUserId = QStringLiteral("me");
        AnsweringCore core;
        Json page = Json::array();
        // Three texts from u2 with timestamps 1000, 999 and 998, served to the history page.
        for (int i = 0; i < 3; ++i) {
            page.push_back(Json {{"chat_id", "g1"}, {"chat_type", "G"}, {"sender_id", "u2"},
                {"client_message_id", "c" + std::to_string(i)}, {"content", R"({"text":"hi"})"},
                {"content_type", "text"}, {"timestamp", 1000 - i}});
        }
        // The history page is answered synchronously, while the page information and member loads
        // arrive asynchronously.
        core.sync.insert(M::History::page.name, ok(page));
        // The row's statuses decide the disabled bar and whether the group is entered.
        core.async.insert(M::Groups::pageInfo.name,
            ok(Json {{"group_info", {{"name", "Climbers"}, {"status", groupStatus.toStdString()}}},
                {"my_member_info", {{"role", "member"}, {"status", memberStatus.toStdString()}}}}));
        // Member u2 has both a nickname and a group nickname; the rows below expect the group
        // nickname.
        const Json ren = membersOfAll(Json {{"u2", {{"user_id", "u2"}, {"nickname", "Ren"},
                                                     {"group_nickname", "Ren in group"},
                                                     {"avatar_url", "https://a.example/ren.png"}}}});
        core.async.insert(M::Groups::membersByIds.name, ok(ren));
        // Served both ways, so the member map is found whichever call the page state makes.
        core.sync.insert(M::Groups::membersByIds.name, ok(ren));
        {
            GroupChatPageState state;
            state.setChatId(QStringLiteral("g1"));
            state.setTitle(QStringLiteral("Old name"));
            QCOMPARE(state.composerDisabledText(), QString()); // nothing known yet: the composer
            // The spy is attached before start so the enterFinished signal cannot be missed.
            QSignalSpy entered_(&state, &ConversationController::enterFinished);
            state.start();
            QVERIFY(entered_.wait());
            QCOMPARE(state.composerDisabledText(), disabledText);
            QCOMPARE(state.groupName(), QStringLiteral("Climbers"));
            // enter is called only in the joined, active case.
            QCOMPARE(core.fake.callsOf(M::Groups::enter).size(), entered ? 1 : 0);
            // A disbanded group counts nobody; its senders keep their names.
            const bool counted = groupStatus != QLatin1String("disbanded");
            // The count arrives asynchronously, hence QTRY_COMPARE.
            QTRY_COMPARE(state.memberCountText(), counted ? QStringLiteral("1 members") : QStringLiteral("0 members"));
            const ChatHistoryModel &model = state.history();
            // The group nickname is preferred over the plain nickname.
            QCOMPARE(model.data(model.index(0), ChatHistoryModel::SenderNameRole).toString(),
                QStringLiteral("Ren in group"));
            QVERIFY(model.data(model.index(0), ChatHistoryModel::ShowSenderRole).toBool());
            QCOMPARE(model.data(model.index(0), ChatHistoryModel::AvatarUrlRole).toString(),
                QStringLiteral("https://a.example/ren.png"));

            // A failed refresh of the member map keeps the names shown; the count too, while the
            // user is a member (a user no longer in the group counts nobody).
            core.async.insert(M::Groups::membersByIds.name,
                Json {{"code", 500}, {"message", "offline"}, {"data", nullptr}});
            // This event makes the page reload the member map of g1.
            emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
            QTest::qWait(20); // the failed refresh changes nothing afterwards either
            // The count stays 1 only for a joined member of a group that is not disbanded; the
            // "left" row drops to 0.
            QCOMPARE(state.memberCount(), counted && memberStatus == QLatin1String("joined") ? 1 : 0);
            QCOMPARE(model.data(model.index(0), ChatHistoryModel::SenderNameRole).toString(),
                QStringLiteral("Ren in group"));
            // Removed from the group, Ren is no member; her old messages keep her name and picture.
            core.async.insert(M::Groups::membersByIds.name, ok(membersOfAll(Json::object())));
            emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
            // The count drops to 0, while the cached names and avatar of the history rows remain.
            QTRY_COMPARE(state.memberCount(), 0);
            QCOMPARE(model.data(model.index(0), ChatHistoryModel::SenderNameRole).toString(),
                QStringLiteral("Ren in group"));
            QCOMPARE(model.data(model.index(0), ChatHistoryModel::AvatarUrlRole).toString(),
                QStringLiteral("https://a.example/ren.png"));
            QVERIFY(!state.members().contains(QStringLiteral("u2")));
            // The draft has surrounding spaces and a newline, which are trimmed when it is saved.
            state.composer()->setTextFromCode(QStringLiteral("  unsent words \n"));
            // The calls are cleared so that only the calls made on closing are checked below.
            core.fake.calls.clear();
        }
        // Leaving the scope destroys the state, which saves the trimmed draft, clears the unread
        // mark and unsubscribes from g1 alone.
        QCOMPARE(core.fake.callsOf(M::Conversations::updateDraft),
            QStringList {R"({"chat_id":"g1","draft":"unsent words"})"});
        QCOMPARE(core.fake.callsOf(M::Conversations::clearUnread), QStringList {"g1"});
        QCOMPARE(core.fake.callsOf(M::Groups::unsubscribe), QStringList {"g1"});
    }

    // The private screen: a blocked peer shows the fixed bar; no unsubscribe on closing.
    void privateBlockedPeer()
    {
        Global::currentUserId = QStringLiteral("me");
        AnsweringCore core;
        // Relationship status 2 is served synchronously.
        core.sync.insert(M::Contacts::relationshipStatus.name, ok(2));
        core.async.insert(M::Contacts::simpleInfoFetched.name,
            ok(Json {{"user_id", "u2"}, {"nickname", "Ren"}, {"remark", "Ren from work"}}));
        {
            PrivateChatPageState state;
            state.setChatId(QStringLiteral("u2"));
            state.setTitle(QStringLiteral("Ren"));
            state.start();
            // The bar is already set right after start, because the status answer was synchronous.
            QCOMPARE(state.composerDisabledText(), QStringLiteral("你已经拉黑对方"));
            QTRY_VERIFY(state.peerLoaded());
            // The remark is preferred over the nickname.
            QCOMPARE(state.peerDisplayName(), QStringLiteral("Ren from work"));
            core.sync.insert(M::Contacts::relationshipStatus.name, ok(1));
            // A relationship event with any id makes the page re-read the status, and status 1
            // clears the bar.
            emitGlobalEvent(GlobalEventType::friendRelationshipChanged, QStringLiteral("anyone"));
            QTRY_COMPARE(state.composerDisabledText(), QString());
        }
        // Closing a private chat makes no unsubscribe call.
        QVERIFY(core.fake.callsOf(M::Groups::unsubscribe).isEmpty());
    }

    // A peer that cannot be loaded still opens the conversation under its title.
    void privatePeerNotLoaded()
    {
        AnsweringCore core;
        // The peer's info request fails with an error envelope.
        core.async.insert(M::Contacts::simpleInfoFetched.name,
            Json {{"code", 100000}, {"message", "Service timeout"}, {"data", nullptr}});
        PrivateChatPageState state;
        state.setChatId(QStringLiteral("u3"));
        state.setTitle(QStringLiteral("Shown title"));
        state.start();
        // The state is not ready until the failed reply has been processed.
        QVERIFY(!state.ready());
        QTRY_VERIFY(state.ready());
        QVERIFY(!state.peerLoaded());
        // Without a loaded peer, the display name falls back to the title that was set.
        QCOMPARE(state.peerDisplayName(), QStringLiteral("Shown title"));
    }

    void timeLabel_data()
    {
        QTest::addColumn<qint64>("ts");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("label");
        // TZ=UTC in the tests' environment.
        const qint64 t = QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch();
        const qint64 hour = 3600 * 1000;
        // A zero timestamp gives an empty label.
        QTest::newRow("none") << qint64(0) << t << "";
        // 23 hours later falls on the next day but is still within 24 hours, so only the time is
        // shown.
        QTest::newRow("23 h ago, the day before: the time only") << t << t + 23 * hour << "23:30";
        // Past 24 hours the date is shown along with the time.
        QTest::newRow("25 h ago") << t << t + 25 * hour << "3月5日 23:30";
        // Past a year only the full date is shown.
        QTest::newRow("366 days ago") << t << t + 366 * 24 * hour << "2024年3月5日";
        // A timestamp later than now is shown as the time alone.
        QTest::newRow("in the future") << t << t - hour << "23:30";
    }
    void timeLabel()
    {
        QFETCH(qint64, ts);
        QFETCH(qint64, now);
        QFETCH(QString, label);
        QCOMPARE(ChatHistoryModel::timeLabel(ts, now), label);
    }

    // Updates keep the rows: a new message is one insert, a reload of the
    // same page one change at most, never a reset.
    void rowArenaRunsWorkOnItsThread()
    {
        // The test thread is not the arena's thread.
        QVERIFY(!RowArena::onArenaThread());
        bool there = false;
        bool nested = false;
        // run blocks until the work is done, so there is already set when it returns.
        RowArena::run([&] {
            there = RowArena::onArenaThread();
            // Work already there runs at once.
            RowArena::run([&] { nested = RowArena::onArenaThread(); });
        });
        QVERIFY(there);
        QVERIFY(nested);
        // An exception thrown inside run reaches the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            RowArena::run([] { throw std::runtime_error("bad entry"); }));
        // Atomic because it is written on the arena thread and read here.
        std::atomic<bool> posted = false;
        RowArena::post([&] { posted = RowArena::onArenaThread(); });
        // post returns before the work runs, so the test polls.
        QTRY_VERIFY(posted);
    }

    // Each way rows come in makes their texts in the rows' arena, not in the main heap. The
    // arena's thread reuses the few blocks it freed last whatever their heap (at most 7 of a
    // size in glibc's per-thread cache), so of 40 rows at least 33 of each text are checked.
    void rowsAreMadeInTheirArena_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("new list") << "setMessages";
        QTest::newRow("older page") << "appendOlder";
        QTest::newRow("newer page") << "prependNewer";
        QTest::newRow("pushed message") << "insertNewest";
        QTest::newRow("replaced in place") << "replaceAt";
    }
    void rowsAreMadeInTheirArena()
    {
        QFETCH(QString, way);
        // inThreadArena reads glibc's block headers, so other allocators skip the test.
        if (!glibcAllocator())
            QSKIP("the check reads glibc's block headers; this build has another allocator");
        constexpr int n = 40;
        // The check itself tells the two apart: texts made here are in the main heap.
        QStringList here;
        for (int i = 0; i < n; ++i)
            here << QStringLiteral("the text of message %1 of the page").arg(i);
        // The control: at most 7 texts made on this thread may show up as arena blocks through
        // reuse.
        QVERIFY(std::count_if(here.cbegin(), here.cend(), inThreadArena) <= 7);
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), false, {}, {}, {}});
        QList<Message> held;
        for (int i = 0; i < n; ++i) {
            Message m = ruleMessage("text", "", 100'000 + i);
            m.clientMessageId = QStringLiteral("held-%1").arg(i);
            held << m;
        }
        // replaceAt starts with all 40 held rows so that every index can be replaced; the other
        // ways start with one held row.
        model.setMessages(way == "replaceAt" ? held : QList<Message> {held.constFirst()});
        QList<Message> incoming;
        for (int i = 0; i < n; ++i) {
            // appendOlder ages 200,000+i lie behind the held rows' 100,000 or more. setMessages
            // uses i, and the other ways use n-i, from 1 to 40 ms, ahead of the held rows.
            const qint64 age = way == "appendOlder" ? 200'000 + i : way == "setMessages" ? i : n - i;
            Message m = ruleMessage("text", "", age, QStringLiteral("P"),
                Json {{"text", "the text of message " + std::to_string(i) + " of the page"}});
            // replaceAt reuses the held ids, so each replaced row keeps its key.
            m.clientMessageId
                = way == "replaceAt" ? held.at(i).clientMessageId : QStringLiteral("in-%1").arg(i);
            incoming << m;
        }
        if (way == "setMessages") {
            model.setMessages(incoming);
        } else if (way == "appendOlder") {
            model.appendOlder(incoming);
        } else if (way == "prependNewer") {
            model.prependNewer(incoming);
        } else {
            for (int i = 0; i < n; ++i) {
                if (way == "insertNewest")
                    model.insertNewest(incoming.at(i));
                else
                    model.replaceAt(i, incoming.at(i));
            }
        }
        int texts = 0;
        int keys = 0;
        for (const Message &m : std::as_const(incoming)) {
            // Rows are found by sender and id, so their order in the model doesn't affect the
            // check.
            const int row = model.indexOf(m.senderId, m.clientMessageId);
            QVERIFY(row >= 0);
            const QModelIndex at = model.index(row);
            const QString text = model.data(at, ChatHistoryModel::TextRole).toString();
            QVERIFY(text.startsWith(QLatin1String("the text of message")));
            texts += inThreadArena(text);
            // The message key is checked as well as the text.
            keys += inThreadArena(model.data(at, ChatHistoryModel::MessageKeyRole).toString());
        }
        // Up to 7 reused blocks may be outside the arena, leaving at least 33 of 40.
        QVERIFY2(texts >= n - 7, qPrintable(QStringLiteral("%1 of %2 texts").arg(texts).arg(n)));
        QVERIFY2(keys >= n - 7, qPrintable(QStringLiteral("%1 of %2 keys").arg(keys).arg(n)));
    }

    void modelUpdatesInPlace()
    {
        ChatHistoryModel model;
        model.setNames(ChatRowNames {QStringLiteral("me"), false, {}, {}, {}});
        QList<Message> page;
        for (int i = 0; i < 5; ++i) {
            // Ages 0 to 4000 ms: c0 is the newest and c4 the oldest.
            Message m = ruleMessage("text", "", 1000 * i);
            m.clientMessageId = QStringLiteral("c%1").arg(i);
            page << m;
        }
        model.setMessages(page);
        // The spies are attached before insertNewest, so its insert is counted as well.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // An age of -1000 puts it one second after kNow, the newest of all.
        Message fresh = ruleMessage("text", "", -1000);
        fresh.clientMessageId = QStringLiteral("new");
        model.insertNewest(fresh);
        // The new message takes row 0 and pushes c4 from row 4 to row 5.
        QCOMPARE(model.indexOf("me", "new"), 0);
        QCOMPARE(model.indexOf("me", "c4"), 5);
        // page now mirrors the model, and page[3] is c2, now marked as edited.
        page.prepend(fresh);
        page[3].status = QStringLiteral("edited");
        model.setMessages(page);
        // The reload is diffed against the held rows: no reset and no removal. The single insert
        // is the earlier insertNewest, and the edit produces the one change.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(model.index(3), ChatHistoryModel::IsEditedRole).toBool(), true);
        Message older = ruleMessage("text", "", 99'000);
        older.clientMessageId = QStringLiteral("old");
        model.appendOlder({older, page.at(2)}); // a row already held is not added twice
        // Six rows plus "old" makes 7; the duplicate c1 is ignored.
        QCOMPARE(model.count(), 7);
        // The older message goes to the bottom row.
        QCOMPARE(model.indexOf("me", "old"), 6);
    }
};

QUILLMERE_TEST(TestConversationRules)
#include "tst_conversation_rules.moc"
