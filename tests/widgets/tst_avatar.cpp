/*
 * Tests the avatar helpers and GeneralAvatarState: the identifier hash and colour, the
 * one-character initial, the check for fetchable addresses, and how a state finds a local copy of
 * a picture or asks for a download. ScreenFake is installed as the handler for all tests. It
 * records each call in its calls list, serves values from publicStore, and answers async requests
 * from its async map. A file-check hook answers from the files set instead of the disk, so a test
 * can make a path "exist" by inserting it. publicStore and files are never cleared, so entries
 * added by one test stay visible to later ones.
 */
#include "ScreenFake.h"
#include "widgets/GeneralAvatarState.h"

#include <QtTest>
#include "TestRegistry.h"

class TestAvatar : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Paths the installed file check reports as present; a stored path that is absent here counts
    // as a deleted file.
    QSet<QString> files;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        // The lambda reads files through this on every call, so a path inserted later, even from
        // inside an async answer, is seen at once.
        GeneralAvatarState::setFileCheck(
            [this](const QString &path) { return files.contains(path); });
        // Scales handler timeouts by 0.01, so an unanswered download ends soon enough for the wait
        // on pendingCount further down.
        HandlerAsync::setTimeoutScale(0.01);
    }
    void cleanupTestCase()
    {
        // The hook captures this; clearing it keeps later code from calling into the test object
        // after the fixture is gone.
        GeneralAvatarState::setFileCheck(nullptr);
        setHandler(nullptr);
    }

    void colourFollowsTheIdentifier_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<quint32>("hash");
        QTest::addColumn<QColor>("colour");
        // The channel values 204 and 51 are 0.8 and 0.2 of 255, the same fixed bounds checked for
        // every hue below.
        QTest::newRow("abc") << QStringLiteral("abc") << 756227931u << QColor(204, 181, 51);
        QTest::newRow("empty hashes to 1") << QString() << 1u << QColor(204, 54, 51);
    }
    void colourFollowsTheIdentifier()
    {
        QFETCH(QString, identifier);
        QFETCH(quint32, hash);
        QFETCH(QColor, colour);
        QCOMPARE(avatarHash(identifier), hash);
        QCOMPARE(avatarColorFor(identifier), colour);
    }

    void colourIsOpaqueWithFixedSaturationAndLightness()
    {
        // Every hue of the circle: one channel at 0.8, one at 0.2.
        for (const QString &id : {QStringLiteral("u1"), QStringLiteral("群组"), QStringLiteral("😀"),
                 QStringLiteral("a-much-longer-identifier-0123456789")}) {
            const QColor c = avatarColorFor(id);
            // Whatever the hue, the largest channel must be 204 (0.8 × 255) and the smallest 51
            // (0.2 × 255).
            const int maxC = std::max({c.red(), c.green(), c.blue()});
            const int minC = std::min({c.red(), c.green(), c.blue()});
            QCOMPARE(maxC, 204);
            QCOMPARE(minC, 51);
            QCOMPARE(c.alpha(), 255);
        }
    }

    void initialIsOneWholeCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        // An empty name, or one made only of whitespace, gives "?" instead of an empty initial.
        QTest::newRow("empty") << QString() << QStringLiteral("?");
        QTest::newRow("lower case") << QStringLiteral("alice") << QStringLiteral("A");
        // Regional-indicator pairs, skin-tone modifiers and combining marks stay with their base,
        // so the initial is a whole grapheme, upper-cased where a case exists.
        QTest::newRow("flag") << QStringLiteral("🇯🇵 Tokyo") << QStringLiteral("🇯🇵");
        QTest::newRow("skin tone") << QStringLiteral("👍🏽ok") << QStringLiteral("👍🏽");
        QTest::newRow("combining mark")
            << QStringLiteral("e\u0301cole") << QStringLiteral("E\u0301");
        QTest::newRow("cjk") << QStringLiteral("山田") << QStringLiteral("山");
        QTest::newRow("isolated right-to-left name")
            << QStringLiteral("\u2068\u05E9\u05DC\u05D5\u05DD\u2069") << QStringLiteral("\u05E9");
        // The right-to-left override is skipped and the next letter is taken, upper-cased.
        QTest::newRow("override first") << QStringLiteral("\u202Eevil") << QStringLiteral("E");
        // Leading spaces, including the ideographic space U+3000, are skipped before the initial
        // is taken.
        QTest::newRow("leading spaces") << QStringLiteral("  \u3000chess club") << QStringLiteral("C");
        QTest::newRow("spaces only") << QStringLiteral(" \t ") << QStringLiteral("?");
        QTest::newRow("isolate then space") << QStringLiteral("\u2068 bob\u2069") << QStringLiteral("B");
    }
    void initialIsOneWholeCharacter()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(avatarInitial(name), initial);
    }

    void onlyWebAddressesAreFetchable_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("https") << QStringLiteral("https://cdn.example/a.png") << true;
        // The scheme is matched without regard to case, and only http or https with a host passes,
        // as the "no host" row shows.
        QTest::newRow("http upper case") << QStringLiteral("HTTP://cdn.example/a.png") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("qrc") << QStringLiteral("qrc:/Quillmere/x.svg") << false;
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA") << false;
        QTest::newRow("no host") << QStringLiteral("http:///x") << false;
        QTest::newRow("plain text") << QStringLiteral("avatar.png") << false;
    }
    void onlyWebAddressesAreFetchable()
    {
        QFETCH(QString, url);
        QFETCH(bool, fetchable);
        QCOMPARE(isFetchableAvatarUrl(url), fetchable);
    }

    void emptyAddressTouchesNeitherStoreNorCore()
    {
        // Calls are cleared so that any call the empty address made would show in the count.
        fake.calls.clear();
        GeneralAvatarState s;
        s.setAvatarUrl(QString());
        QVERIFY(s.localSource().isEmpty());
        QVERIFY(!s.hasPicture());
        QCOMPARE(fake.calls.size(), 0);
    }

    void existingLocalCopyIsUsed()
    {
        const QString url = QStringLiteral("https://cdn.example/local.png");
        // A stored path is looked up under "userAvatarPath:" followed by the address.
        fake.publicStore.insert(QStringLiteral("userAvatarPath:") + url,
            Json("/tmp/avatars/local.png"));
        files.insert(QStringLiteral("/tmp/avatars/local.png"));
        fake.calls.clear();
        GeneralAvatarState s;
        s.setAvatarUrl(url);
        QCOMPARE(s.localSource(), QUrl::fromLocalFile(QStringLiteral("/tmp/avatars/local.png")));
        // The stored path passes the file check, so it is used and no download is requested.
        QCOMPARE(fake.count(recordedCall("async", M::Media::downloadAvatar)), 0);
    }

    void missingFileShowsTheInitialAndAsksForACopyOnce()
    {
        const QString url = QStringLiteral("https://cdn.example/gone.png");
        // The path is never added to files, so the file check fails and the state falls back to
        // the initial.
        fake.publicStore.insert(QStringLiteral("userAvatarPath:") + url,
            Json("/tmp/avatars/gone.png")); // file deleted
        fake.calls.clear();
        {
            GeneralAvatarState a;
            a.setAvatarUrl(url);
            GeneralAvatarState b; // a second row with the same picture
            b.setAvatarUrl(url);
            QVERIFY(a.localSource().isEmpty());
            QVERIFY(b.localSource().isEmpty());
        }
        // Two states with the same address while the first request is pending yield a single
        // download call.
        QCOMPARE(
            fake.calls.filter(recordedCall("async", M::Media::downloadAvatar, QString())).size(), 1);
        QCOMPARE(
            fake.calls.filter(recordedCall("async", M::Media::downloadAvatar)).first(),
            recordedCall("async", M::Media::downloadAvatar, QString()) + url);
        // Once the request has ended unanswered, a new build asks again.
        QTRY_COMPARE(HandlerAsync::pendingCount(), 0);
        // With the first request ended, a new state asks again, bringing the count to 2.
        GeneralAvatarState c;
        c.setAvatarUrl(url);
        QCOMPARE(
            fake.calls.filter(recordedCall("async", M::Media::downloadAvatar)).size(), 2);
    }

    void keptCopyReplacesTheInitial()
    {
        const QString url = QStringLiteral("https://cdn.example/kept.png");
        const QString path = QStringLiteral("/tmp/avatars/kept.png");
        // On success the answer writes the store entry and the file before returning, so the
        // state's next lookup finds a usable copy.
        fake.async.insert(nameOf(M::Media::downloadAvatar),
            [this, url, path](const QString &asked) {
                // Only the picture asked for is kept; another row's download fails.
                if (asked != url)
                    return ScreenFake::fail(502, "unreachable");
                fake.publicStore.insert(QStringLiteral("userAvatarPath:") + url, Json(path.toStdString()));
                files.insert(path);
                return ScreenFake::ok(Json(path.toStdString()));
            });
        GeneralAvatarState shown;
        GeneralAvatarState other;
        other.setAvatarUrl(QStringLiteral("https://cdn.example/other.png"));
        QSignalSpy changed(&shown, &GeneralAvatarState::sourceChanged);
        shown.setAvatarUrl(url);
        QVERIFY(shown.localSource().isEmpty());
        QTRY_COMPARE(shown.localSource(), QUrl::fromLocalFile(path));
        // Exactly two sourceChanged emissions are expected, counted from setAvatarUrl through the
        // download's answer.
        QCOMPARE(changed.size(), 2);
        // A row with another picture that was not kept keeps its initial.
        QVERIFY(other.localSource().isEmpty());
        // The canned answer is removed so that later tests see downloads go unanswered again.
        fake.async.remove(nameOf(M::Media::downloadAvatar));
    }

    void addressOfAnotherSchemeIsNeverFetched()
    {
        fake.calls.clear();
        GeneralAvatarState s;
        // A file address fails the fetchable check, so no download is recorded.
        s.setAvatarUrl(QStringLiteral("file:///home/user/.ssh/id_rsa"));
        QVERIFY(s.localSource().isEmpty());
        QCOMPARE(fake.count(recordedCall("async", M::Media::downloadAvatar)), 0);
    }
};

QUILLMERE_TEST(TestAvatar)
#include "tst_avatar.moc"
