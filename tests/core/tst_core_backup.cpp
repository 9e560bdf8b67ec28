// The recovery phrase, the encrypted backup file and restoring from it: a backup restored on a
// fresh application-data directory brings back the conversation, the friend and the settings;
// a wrong password, phrase, or a truncated or altered file is refused with its own sentence and
// leaves nothing behind; the file is made privately and never replaces one. The links beside the
// attachments (their names with an extension, which the views open) come back as links; a link
// in a file that points anywhere but to a restored attachment beside it is refused.
//
// The friend, Bob, is this program's other core (the core's objects are linked in) on the same
// network directory, not a process of its own: under the thread sanitizer, a child started by
// QProcess (a clone that shares this process's memory until it runs the program) leaves the
// sanitizer's record of file descriptors wrong, and the stores that a restore opens afterwards
// would be reported as raced.

#include <filesystem>
#include <fstream>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "TestRegistry.h"
#include "abi/dispatch.h"
#include "account/session.h"
#include "infra/words.h"
#include "methods/backupfile.h"
#include "CoreTestFiles.h"

using coretest::modeOf;

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every file (not folder) under the directory, relative to it.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    return out;
}

std::string randomPhrase()
{
    std::array<unsigned char, qmcore::words::kEntropyBytes> entropy {};
    randombytes_buf(entropy.data(), entropy.size());
    return qmcore::words::phraseOf(entropy);
}

} // namespace

class CoreBackupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void phraseIsVerifiedByItsWords_data();
    void phraseIsVerifiedByItsWords();
    void backupIsRefusedWithoutItsSecrets_data();
    void backupIsRefusedWithoutItsSecrets();
    void backupFileIsPrivateAndNeverReplacesAFile();
    void sizesCountTheAttachments();
    void hintIsReadWithoutThePassword();
    void badRestoreFailsAndLeavesNothing_data();
    void badRestoreFailsAndLeavesNothing();
    void linkEntriesOutsideTheirFolderAreRefused_data();
    void linkEntriesOutsideTheirFolderAreRefused();
    void restoreOnAFreshDirectoryBringsTheAccountBack();
    void phraseAloneRestoresTheIdentity();
    void clearedPhraseIsGone();
    void restoreAsksBeforeLeavingAnotherAccount_data();
    void restoreAsksBeforeLeavingAnotherAccount();
    void restoreOverItsOwnDataKeepsNoCopy();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    Json call(const std::string &method, const Json &params)
    {
        return core().call(method, params.is_string() ? params.get<std::string>() : params.dump());
    }
    Json backup(const std::string &path, const std::string &password, bool attachments = true,
        const std::string &hint = "the usual one");
    Json restore(const std::string &supportDir, const std::string &phrase,
        const std::string &password, const std::string &file, bool keepOtherAccounts = false);
    // The backup file rewritten at path (sealed again with the same secrets), with one more
    // link entry at its end.
    void writeWithLink(const std::string &path, const std::string &name, const std::string &target);

    // A call of Bob's core, as the client's interface passes it; the answer's envelope.
    static Json bobCall(const std::string &method, const Json &params)
    {
        const qmcore::Call call {method,
            qmcore::Params(method, params.is_string() ? params.get<std::string>() : params.dump()),
            std::nullopt};
        return qmcore::dispatch(call).envelope();
    }

    QTemporaryDir _root;
    std::string _support;
    std::string _me;
    std::string _phrase;
    std::string _userDir;
    std::string _backupFile;
    std::string _attachment = "files/ab/cd/abcdef0123456789";
    // The link beside it, as the core makes it for a picture.
    std::string _attachmentLink = "files/ab/cd/abcdef0123456789.jpg";
    const std::string _password = " pass word ";
    std::string _bob;
};

Json CoreBackupTest::backup(
    const std::string &path, const std::string &password, bool attachments, const std::string &hint)
{
    return call(M::Backup::backupAccount.name,
        Json {{"output_path", path}, {"password", password}, {"hint", hint}, {"mnemonic", _phrase},
            {"include_attachments", attachments}});
}

Json CoreBackupTest::restore(const std::string &supportDir, const std::string &phrase,
    const std::string &password, const std::string &file, bool keepOtherAccounts)
{
    Json params {{"mnemonic", phrase}, {"password", password}, {"backup_file", file},
        {"app_support_dir", supportDir}, {"app_cache_dir", supportDir + "/cache"},
        {"is_debug", false}};
    if (keepOtherAccounts)
        params["keep_other_accounts"] = true;
    return call(M::Backup::restore.name, params);
}

void CoreBackupTest::writeWithLink(
    const std::string &path, const std::string &name, const std::string &target)
{
    using namespace qmcore::backupfile;
    using qmcore::Fd;
    const auto entropy = qmcore::words::entropyOf(_phrase);
    QVERIFY(entropy.has_value());
    std::unique_ptr<Fd> source;
    const Header header = openHeader(_backupFile, source);
    const Key key = deriveKey(_password, *entropy, header.salt.data(), header.ops, header.mem);
    StreamReader in(source->get(), key, header);
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    QVERIFY(out.get() >= 0);
    // The same salt and limits, so the same key; the stream starts afresh.
    Header fresh = header;
    StreamWriter writer(out.get(), key, fresh);
    std::vector<unsigned char> bytes;
    while (!in.atEnd()) {
        const EntryHead entry = readEntryHead(in);
        bytes.resize(std::size_t(entry.size));
        in.read(bytes.data(), bytes.size());
        addEntryHead(writer, entry.kind, entry.name, entry.size);
        writer.add(bytes);
    }
    addEntryHead(writer, kEntryLink, name, target.size());
    writer.add(reinterpret_cast<const unsigned char *>(target.data()), target.size());
    writer.finish();
}

void CoreBackupTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    QVERIFY(sodium_init() >= 0);
    const QString network = _root.filePath("net");
    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", network.toUtf8());
    qputenv("QUILLMERE_NET_POLL_MS", "5");
    _support = _root.filePath("me").toStdString();
    QVERIFY(core().initPublic(_support).has_value());
    const Json reg
        = Json::parse(core().registerAndInit(_support, _support + "/cache", "Ada").value());
    JSON_COMPARE(reg["code"], 0);
    _me = call(M::Account::currentUser.name, "")["data"]["user_id"];
    _userDir = _support + "/prod/users/" + _me;
    _phrase = call(M::Backup::mnemonic.name, "")["data"]["mnemonic"];
    QCOMPARE(QString::fromStdString(_phrase).split(' ').size(), 12);

    // A conversation with a friend, a setting and an attachment to back up.
    const std::string bobSupport = _root.filePath("peer").toStdString();
    QCOMPARE(qmcore::session::registerAccount(bobSupport, bobSupport + "/cache", "Bob", "").code, 0);
    _bob = qmcore::session::account()->identity.userId;
    const std::string bob = _bob;
    JSON_COMPARE(
        call(M::Contacts::addFriend.name, Json {{"chat_id", bob}, {"message", "hi"}})["code"], 0);
    // Accepted once the request reached Bob (an acceptance is answered once only).
    Json accepted = Json::object();
    for (QDeadlineTimer until(5000); accepted.value("code", -1) != 0 && !until.hasExpired();
         QTest::qWait(10)) // the request is still on its way to Bob
        accepted = bobCall(M::Contacts::acceptFriend.name, Json(_me));
    QVERIFY2(accepted.value("code", -1) == 0, accepted.dump().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(call(M::Contacts::relationshipStatus.name, bob)["data"] == 1, 5000);
    for (const char *text : {"one", "two", "three"})
        JSON_COMPARE(bobCall(M::Chat::sendText.name,
                         Json {{"text", text}, {"content_type", "text"}, {"chat_id", _me},
                             {"conv_type", "P"}})["code"],
            0);
    // The three texts and the line the accepted request left.
    QTRY_COMPARE_WITH_TIMEOUT(
        call(M::History::page.name, Json {{"chat_id", bob}, {"limit", 50}})["data"].size(),
        std::size_t(4), 5000);
    JSON_COMPARE(call(M::Kv::set.name, Json {{"key", "theme"}, {"value", "dark"}, {"ttl_seconds", 0}})["code"],
        0);
    std::filesystem::create_directories(_userDir + "/files/ab/cd");
    writeAll(_userDir + "/" + _attachment, std::string(5000, 'x'));
    QCOMPARE(::symlink("abcdef0123456789", (_userDir + "/" + _attachmentLink).c_str()), 0);
    // Links that lead anywhere else are no attachment's and stay out of the file.
    QCOMPARE(::symlink("/etc/hostname", (_userDir + "/files/ab/cd/outside.txt").c_str()), 0);
    QCOMPARE(::symlink("gone", (_userDir + "/files/ab/cd/dangling.jpg").c_str()), 0);
    // Pictures the store names by that file with an extension that has no link on disk, as in a
    // file made before links were carried; and rows that name no file of the account's. Written
    // beside the core's own connection to its store.
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open((_userDir + "/account.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const struct
        {
            const char *id, *fileId, *ext;
        } rows[] = {{"png", "abcdef0123456789", ".png"}, {"up", "../../../account", ".db"},
            {"odd", "abcdef0123456789", "/../../x"}, {"none", "abcdef9999999999", ".png"}};
        int ts = 1000;
        for (const auto &row : rows) {
            sqlite3_stmt *insert = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db,
                         "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id,"
                         " content, content_type, timestamp, asset_file_id, asset_status)"
                         " VALUES ('pictures', 'P', 'pictures', ?1, ?2, 'image', ?3, ?4, 'done')",
                         -1, &insert, nullptr),
                SQLITE_OK);
            const std::string content
                = Json {{"text", ""}, {"image", {{"file_ext", row.ext}}}}.dump();
            sqlite3_bind_text(insert, 1, row.id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, ts++);
            sqlite3_bind_text(insert, 4, row.fileId, -1, SQLITE_TRANSIENT);
            const int stepped = sqlite3_step(insert);
            sqlite3_finalize(insert);
            QCOMPARE(stepped, SQLITE_DONE);
        }
        sqlite3_close(db);
    }

    _backupFile = _root.filePath("ravolo_backup_20250307_090501.rva").toStdString();
    const Json made = backup(_backupFile, _password);
    QVERIFY2(made["code"] == 0, made.dump().c_str());
}

void CoreBackupTest::phraseIsVerifiedByItsWords_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    const QString phrase = QString::fromStdString(_phrase);
    QStringList words = phrase.split(' ');
    QTest::newRow("as given") << phrase << true;
    QTest::newRow("line breaks and double spaces") << words.mid(0, 6).join("  ") + "\n"
            + words.mid(6).join(" \t") << true;
    QTest::newRow("eleven words") << words.mid(0, 11).join(' ') << false;
    QStringList swapped = words;
    swapped.swapItemsAt(0, 1);
    QTest::newRow("two words swapped") << swapped.join(' ') << (words[0] == words[1]);
    QTest::newRow("another account's phrase") << QString::fromStdString(randomPhrase()) << false;
    QTest::newRow("empty") << QString() << false;
}

void CoreBackupTest::phraseIsVerifiedByItsWords()
{
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    const Json answer = call(M::Backup::verifyMnemonic.name, Json {{"mnemonic", typed.toStdString()}});
    QCOMPARE(answer["code"] == 0, matches);
    if (!matches)
        JSON_COMPARE(answer["message"], "This recovery phrase does not belong to this account.");
}

void CoreBackupTest::backupIsRefusedWithoutItsSecrets_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty password") << QString::fromStdString(_phrase) << QString()
                                    << "Enter the backup password.";
    QTest::newRow("another account's phrase") << QString::fromStdString(randomPhrase())
                                              << "pw"
                                              << "This recovery phrase does not belong to this account.";
    QTest::newRow("not a phrase") << "one two three" << "pw"
                                  << "This is not a valid recovery phrase. Check the 12 words.";
}

void CoreBackupTest::backupIsRefusedWithoutItsSecrets()
{
    QFETCH(QString, phrase);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QTemporaryDir out;
    const std::string path = out.filePath("b.rva").toStdString();
    const Json answer = call(M::Backup::backupAccount.name,
        Json {{"output_path", path}, {"password", password.toStdString()}, {"hint", ""},
            {"mnemonic", phrase.toStdString()}, {"include_attachments", false}});
    JSON_COMPARE(answer["code"], 400);
    JSON_COMPARE(answer["message"], message.toStdString());
    QVERIFY(filesUnder(out.path()).isEmpty());
}

void CoreBackupTest::backupFileIsPrivateAndNeverReplacesAFile()
{
    QCOMPARE(modeOf(_backupFile), 0600);
    // Nothing of the making stays beside it.
    QCOMPARE(filesUnder(_root.path()).filter(".partial-"), QStringList());
    QCOMPARE(QDir(QString::fromStdString(_userDir)).entryList({".backup-*"},
                 QDir::AllEntries | QDir::Hidden),
        QStringList());

    QTemporaryDir out;
    const std::string taken = out.filePath("taken.rva").toStdString();
    writeAll(taken, "keep me");
    Json answer = backup(taken, "pw");
    JSON_COMPARE(answer["code"], 400);
    JSON_COMPARE(answer["message"], "A file of that name already exists there; it was left as it is.");
    QCOMPARE(readAll(taken), std::string("keep me"));

    // A link planted at the place is not followed.
    const std::string aim = out.filePath("elsewhere").toStdString();
    const std::string link = out.filePath("link.rva").toStdString();
    QCOMPARE(::symlink(aim.c_str(), link.c_str()), 0);
    answer = backup(link, "pw");
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!QFile::exists(QString::fromStdString(aim)));
    QStringList left = filesUnder(out.path());
    left.sort();
    QCOMPARE(left, (QStringList {"link.rva", "taken.rva"}));
}

void CoreBackupTest::sizesCountTheAttachments()
{
    const Json sizes = call(M::Backup::size.name, "")["data"];
    const std::int64_t total = sizes["total_bytes"];
    const std::int64_t without = sizes["no_attach_bytes"];
    QVERIFY(without > 0);
    QCOMPARE(total - without, std::int64_t(5000));

    // The file without attachments leaves them out.
    QTemporaryDir out;
    const std::string slim = out.filePath("slim.rva").toStdString();
    JSON_COMPARE(backup(slim, "pw", false)["code"], 0);
    const auto slimSize = std::filesystem::file_size(slim);
    const auto fullSize = std::filesystem::file_size(_backupFile);
    QVERIFY2(fullSize >= slimSize + 5000, qPrintable(QString("%1 vs %2").arg(fullSize).arg(slimSize)));
}

void CoreBackupTest::hintIsReadWithoutThePassword()
{
    JSON_COMPARE(call(M::Backup::hint.name, Json {{"file_path", _backupFile}})["data"],
        (Json {{"hint", "the usual one"}}));
    QTemporaryDir out;
    const std::string other = out.filePath("notes.txt").toStdString();
    writeAll(other, "just some notes, long enough to fill a header of a backup file and more");
    const Json refused = call(M::Backup::hint.name, Json {{"file_path", other}});
    JSON_COMPARE(refused["code"], 400);
    JSON_COMPARE(refused["message"], "This file is not a Quillmere backup.");
}

void CoreBackupTest::badRestoreFailsAndLeavesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString phrase = QString::fromStdString(_phrase);
    const QString password = QString::fromStdString(_password);
    QTest::newRow("wrong password") << "" << phrase << "pass word"
                                    << "Wrong backup password, or the backup file was altered.";
    QTest::newRow("phrase of another account")
        << "" << QString::fromStdString(randomPhrase()) << password
        << "This recovery phrase does not belong to the account in this backup.";
    QTest::newRow("not a phrase") << "" << phrase.section(' ', 0, 10) << password
                                  << "This is not a valid recovery phrase. Check the 12 words.";
    QTest::newRow("no password") << "" << phrase << "" << "Enter the backup password.";
    QTest::newRow("cut short") << "truncate" << phrase << password
                               << "The backup file is incomplete.";
    QTest::newRow("cut inside the header") << "header" << phrase << password
                                           << "The backup file is incomplete.";
    QTest::newRow("a byte changed late") << "flip-late" << phrase << password
                                         << "The backup file is damaged or was altered.";
    QTest::newRow("the hint changed") << "flip-hint" << phrase << password
                                      << "Wrong backup password, or the backup file was altered.";
    QTest::newRow("bytes after the end") << "append" << phrase << password
                                         << "The backup file is damaged or was altered.";
    QTest::newRow("no such file") << "missing" << phrase << password
                                  << "The backup file could not be found.";
}

void CoreBackupTest::badRestoreFailsAndLeavesNothing()
{
    QFETCH(QString, damage);
    QFETCH(QString, phrase);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QTemporaryDir work;
    std::string bytes = readAll(_backupFile);
    const std::string file = work.filePath("copy.rva").toStdString();
    if (damage == "truncate")
        bytes.resize(bytes.size() - 100);
    else if (damage == "header")
        bytes.resize(20);
    else if (damage == "flip-late")
        bytes[bytes.size() - 10] = char(bytes[bytes.size() - 10] ^ 0x01);
    else if (damage == "flip-hint")
        bytes[76] = char(bytes[76] ^ 0x20); // inside the hint "the usual one"
    else if (damage == "append")
        bytes += "tail";
    if (damage != "missing")
        writeAll(file, bytes);

    const QString fresh = work.filePath("fresh");
    QVERIFY(QDir().mkpath(fresh));
    const Json answer
        = restore(fresh.toStdString(), phrase.toStdString(), password.toStdString(), file);
    QVERIFY2(answer["code"] != 0, answer.dump().c_str());
    JSON_COMPARE(answer["message"], message.toStdString());
    QVERIFY(!answer.contains("data") || answer["data"].is_null());
    // Nothing written in the data directory, no folder left behind for the account.
    QCOMPARE(filesUnder(fresh), QStringList());
    const QDir users(fresh + "/prod/users");
    QCOMPARE(users.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void CoreBackupTest::linkEntriesOutsideTheirFolderAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::newRow("to a parent folder") << "files/ab/cd/up.jpg" << "../../../account.db";
    QTest::newRow("to an absolute path") << "files/ab/cd/abs.jpg" << "/etc/hostname";
    QTest::newRow("to a file of another folder") << "files/ab/other.jpg" << "abcdef0123456789";
    QTest::newRow("over a restored link") << QString::fromStdString(_attachmentLink)
                                          << "abcdef0123456789";
    QTest::newRow("outside the files") << "files/../evil.jpg" << "abcdef0123456789";
}

void CoreBackupTest::linkEntriesOutsideTheirFolderAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QTemporaryDir work;
    const std::string file = work.filePath("crafted.rva").toStdString();
    writeWithLink(file, name.toStdString(), target.toStdString());
    if (QTest::currentTestFailed())
        return;
    const QString fresh = work.filePath("fresh");
    QVERIFY(QDir().mkpath(fresh));
    const Json answer = restore(fresh.toStdString(), _phrase, _password, file);
    QVERIFY2(answer["code"] != 0, answer.dump().c_str());
    JSON_COMPARE(answer["message"], "The backup file is damaged or was altered.");
    QCOMPARE(filesUnder(fresh), QStringList());
    const QDir users(fresh + "/prod/users");
    QCOMPARE(users.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void CoreBackupTest::restoreOnAFreshDirectoryBringsTheAccountBack()
{
    // A restore needs a device without an open account.
    const QString fresh = _root.filePath("fresh");
    JSON_COMPARE(restore(fresh.toStdString(), _phrase, _password, _backupFile)["code"], 409);
    QCOMPARE(filesUnder(fresh), QStringList());

    // The account goes away here and comes back from the file alone.
    JSON_COMPARE(call(M::System::nukeLocalData.name, "")["code"], 0);
    QVERIFY(!QFile::exists(QString::fromStdString(_userDir)));

    const Json answer = restore(fresh.toStdString(), _phrase, _password, _backupFile);
    QVERIFY2(answer["code"] == 0, answer.dump().c_str());
    const std::string identity = answer["data"]["identity_json"];
    JSON_COMPARE(Json::parse(identity)["user_id"], _me);
    QVERIFY(core().initC(fresh.toStdString(), fresh.toStdString() + "/cache", identity));

    const Json user = call(M::Account::currentUser.name, "")["data"];
    JSON_COMPARE(user["user_id"], _me);
    JSON_COMPARE(user["nickname"], "Ada");
    const std::string bob = _bob;
    const Json messages = call(M::History::page.name, Json {{"chat_id", bob}, {"limit", 50}})["data"];
    QStringList texts;
    int lines = 0;
    for (const Json &m : messages) {
        if (m["content_type"] == "system")
            ++lines;
        else
            texts << QString::fromStdString(Json::parse(m["content"].get<std::string>())["text"]);
    }
    texts.sort();
    QCOMPARE(texts, (QStringList {"one", "three", "two"}));
    QCOMPARE(lines, 1);
    JSON_COMPARE(call(M::Contacts::relationshipStatus.name, bob)["data"], 1);
    JSON_COMPARE(call(M::Kv::get.name, Json {{"key", "theme"}})["data"], "dark");
    JSON_COMPARE(call(M::Backup::mnemonic.name, "")["data"]["mnemonic"], _phrase);
    const std::string restoredDir = fresh.toStdString() + "/prod/users/" + _me;
    QCOMPARE(readAll(restoredDir + "/" + _attachment), std::string(5000, 'x'));
    // The link beside it is a link again, by the file's name, and reads the file.
    const std::string link = restoredDir + "/" + _attachmentLink;
    QVERIFY(std::filesystem::is_symlink(link));
    QCOMPARE(std::filesystem::read_symlink(link).string(), std::string("abcdef0123456789"));
    QCOMPARE(readAll(link), std::string(5000, 'x'));
    // The picture's link that the file did not carry is made from the store, by the file's name;
    // nothing for the rows that name no file of this account's.
    const std::string made = restoredDir + "/files/ab/cd/abcdef0123456789.png";
    QVERIFY(std::filesystem::is_symlink(made));
    QCOMPARE(std::filesystem::read_symlink(made).string(), std::string("abcdef0123456789"));
    QCOMPARE(readAll(made), std::string(5000, 'x'));
    QStringList restoredFiles = filesUnder(QString::fromStdString(restoredDir + "/files"));
    restoredFiles.sort();
    QCOMPARE(restoredFiles,
        (QStringList {"ab/cd/abcdef0123456789", "ab/cd/abcdef0123456789.jpg",
            "ab/cd/abcdef0123456789.png"}));
    QVERIFY(!std::filesystem::exists(std::filesystem::symlink_status(restoredDir + "/files/ab/cd/outside.txt")));
    QVERIFY(!std::filesystem::exists(std::filesystem::symlink_status(restoredDir + "/files/ab/cd/dangling.jpg")));
    QCOMPARE(modeOf(restoredDir + "/account.db"), 0600);

    // The conversation goes on.
    JSON_COMPARE(bobCall(M::Chat::sendText.name,
                     Json {{"text", "four"}, {"content_type", "text"}, {"chat_id", _me},
                         {"conv_type", "P"}})["code"],
        0);
    QTRY_COMPARE_WITH_TIMEOUT(
        call(M::History::page.name, Json {{"chat_id", bob}, {"limit", 50}})["data"].size(),
        std::size_t(5), 5000);
}

void CoreBackupTest::phraseAloneRestoresTheIdentity()
{
    JSON_COMPARE(call(M::System::nukeLocalData.name, "")["code"], 0);
    const std::string bare = _root.filePath("bare").toStdString();
    // Typed with the spacing of a paste.
    std::string typed = _phrase;
    std::replace(typed.begin(), typed.end(), ' ', '\n');
    const Json answer = restore(bare, "  " + typed + " ", "ignored", "");
    QVERIFY2(answer["code"] == 0, answer.dump().c_str());
    const std::string identity = answer["data"]["identity_json"];
    QVERIFY(core().initC(bare, bare + "/cache", identity));
    const Json user = call(M::Account::currentUser.name, "")["data"];
    JSON_COMPARE(user["user_id"], _me);
    // The name the network knows.
    JSON_COMPARE(user["nickname"], "Ada");
    JSON_COMPARE(call(M::Backup::mnemonic.name, "")["data"]["mnemonic"], _phrase);
    // No history without the file.
    JSON_COMPARE(
        call(M::History::page.name, Json {{"chat_id", _bob}, {"limit", 50}})["data"]
            .size(),
        0);
}

void CoreBackupTest::clearedPhraseIsGone()
{
    const Json cleared = call(M::Backup::clearMnemonic.name, "");
    JSON_COMPARE(cleared["code"], 0);
    JSON_COMPARE(call(M::Backup::mnemonic.name, "")["data"]["mnemonic"], "");
    // The typed phrase still proves the account, so a backup can still be made with it.
    JSON_COMPARE(call(M::Backup::verifyMnemonic.name, Json {{"mnemonic", _phrase}})["code"], 0);
    QTemporaryDir out;
    JSON_COMPARE(backup(out.filePath("after.rva").toStdString(), "pw", false)["code"], 0);
}

// Folders under prod/users/ before the restore ("ME" stands for the restored account's id), and
// whether one of them is another account's, about which the restore asks first.
void CoreBackupTest::restoreAsksBeforeLeavingAnotherAccount_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("asks");
    const QStringList other {"another-account-0123456789"};
    QTest::newRow("file, another account") << true << other << true;
    QTest::newRow("phrase, another account") << false << other << true;
    QTest::newRow("file, another account set aside")
        << true << QStringList {"another-account-0123456789.before-restore-1"} << true;
    QTest::newRow("file, own leftovers only")
        << true << QStringList {"ME.before-restore-1", ".restore-x"} << false;
    QTest::newRow("phrase, own leftovers only")
        << false << QStringList {"ME.before-restore-1", ".restore-x"} << false;
}

void CoreBackupTest::restoreAsksBeforeLeavingAnotherAccount()
{
    QFETCH(bool, withFile);
    QFETCH(QStringList, folders);
    QFETCH(bool, asks);
    // The restore runs on a device without an open account.
    const int nuked = call(M::System::nukeLocalData.name, "")["code"];
    QVERIFY(nuked == 0 || nuked == 409);
    QTemporaryDir device;
    const std::string support = device.path().toStdString();
    const QString users = device.filePath("prod/users");
    for (QString name : folders) {
        name.replace("ME", QString::fromStdString(_me));
        QVERIFY(QDir().mkpath(users + "/" + name));
        writeAll((users + "/" + name + "/account.db").toStdString(), "kept " + name.toStdString());
    }
    // What the device held, file by file with its bytes.
    auto contents = [&] {
        QMap<QString, std::string> out;
        for (const QString &file : filesUnder(device.path()))
            out[file] = readAll(device.filePath(file).toStdString());
        return out;
    };
    const QMap<QString, std::string> before = contents();
    const std::string file = withFile ? _backupFile : std::string();
    const std::string password = withFile ? _password : std::string();

    Json answer = restore(support, _phrase, password, file);
    if (asks) {
        JSON_COMPARE(answer["code"], 412);
        JSON_COMPARE(answer["message"],
            "This device holds another account. Its data stays on this device beside the "
            "restored account; confirm to restore anyway.");
        // Nothing was restored, opened or moved.
        QCOMPARE(contents(), before);
        JSON_COMPARE(call(M::Account::currentUser.name, "")["code"], 409);
        answer = restore(support, _phrase, password, file, true);
    }
    QVERIFY2(answer["code"] == 0, answer.dump().c_str());
    QVERIFY(core().initC(support, support + "/cache", answer["data"]["identity_json"]));
    JSON_COMPARE(call(M::Account::currentUser.name, "")["data"]["user_id"], _me);
    // The restored account sits beside what was there, which stays as it was.
    const QMap<QString, std::string> after = contents();
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    QVERIFY(QFile::exists(users + "/" + QString::fromStdString(_me) + "/account.db"));
    if (withFile)
        JSON_COMPARE(call(M::Kv::get.name, Json {{"key", "theme"}})["data"], "dark");
    // Before its folder goes.
    JSON_COMPARE(call(M::System::nukeLocalData.name, "")["code"], 0);
}

// The device still holds this account's own data (its identity is gone): the restore puts the
// file's data in its place and keeps no copy of what was there.
void CoreBackupTest::restoreOverItsOwnDataKeepsNoCopy()
{
    const int nuked = call(M::System::nukeLocalData.name, "")["code"];
    QVERIFY(nuked == 0 || nuked == 409);
    QTemporaryDir device;
    const std::string support = device.path().toStdString();
    const QString users = device.filePath("prod/users");
    const QString own = users + "/" + QString::fromStdString(_me);
    QVERIFY(QDir().mkpath(own));
    writeAll((own + "/account.db").toStdString(), "the data before the restore");

    const Json answer = restore(support, _phrase, _password, _backupFile);
    QVERIFY2(answer["code"] == 0, answer.dump().c_str());
    QVERIFY(core().initC(support, support + "/cache", answer["data"]["identity_json"]));
    JSON_COMPARE(call(M::Kv::get.name, Json {{"key", "theme"}})["data"], "dark");
    QCOMPARE(QDir(users).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QString::fromStdString(_me)});
    QVERIFY(readAll((own + "/account.db").toStdString()) != "the data before the restore");
    JSON_COMPARE(call(M::System::nukeLocalData.name, "")["code"], 0);
}

QUILLMERE_TEST(CoreBackupTest)
#include "tst_core_backup.moc"