/*
 * Tests the token stores. The in-memory and file stores share one contract for reading, storing
 * and removing a token. The file store keeps a user-only file that it replaces whole and that a
 * later instance reads back. openTokenStore picks a store from MIREVA_TOKEN_STORE, or else tries a
 * keychain and falls back to the file. Keychain reads can be injected as a reader coroutine, and
 * retry waits are timed by the ManualClock member, so tests move time forward by hand.
 * initTestCase runs before every test and points the session bus at a path that does not exist, so
 * no test reaches a real keychain.
 */
#include "account/TokenStore.h"
#include "fakes/ManualClock.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace mireva;

class TestTokenStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readStoreRemove_data();
    void readStoreRemove();
    void fileIsUserOnly();
    void fileSurvivesARestart();
    void unreadableFileMeansSignedOut_data();
    void unreadableFileMeansSignedOut();
    void choiceByEnvironment_data();
    void choiceByEnvironment();
    void withoutKeychainFallsBackToTheFile();
    void refusedKeychainWriteMovesToTheFile();
    void aKeychainThatDoesNotAnswerIsAskedAgain_data();
    void aKeychainThatDoesNotAnswerIsAskedAgain();

private:
    // One clock is shared by every test that calls openTokenStore. Retry waits only pass when a
    // test advances it, and advanced time carries over from one test function to the next.
    ManualClock clock;
};

void TestTokenStore::initTestCase() {
    // Never the user's keychain: without a session bus no keychain answers.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mireva-test-bus");
}

namespace {
// Picks a store by row name: "memory" gives a MemoryTokenStore and ignores the folder; any other
// name gives a FileTokenStore at auth_token inside the folder.
std::unique_ptr<TokenStore> make(const QString& kind, const QString& folder) {
    if (kind == QLatin1String("memory"))
        return std::make_unique<MemoryTokenStore>();
    return std::make_unique<FileTokenStore>(folder + QStringLiteral("/auth_token"));
}
} // namespace

void TestTokenStore::readStoreRemove_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("memory") << QStringLiteral("memory");
    QTest::newRow("file") << QStringLiteral("file");
}

void TestTokenStore::readStoreRemove() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const auto store = make(kind, dir.path());
    // Counts changed emissions, so each step can check whether the token really changed or only
    // was written again.
    QSignalSpy changed(store.get(), &TokenStore::changed);

    QCOMPARE(store->token(), std::nullopt);
    store->setToken(QStringLiteral("abc"));
    QCOMPARE(store->token(), QStringLiteral("abc"));
    QCOMPARE(changed.size(), 1);
    store->setToken(QStringLiteral("abc")); // no change, no signal
    QCOMPARE(changed.size(), 1);
    store->setToken(QString()); // an empty token is no token
    QCOMPARE(store->token(), std::nullopt);
    QCOMPARE(changed.size(), 2);
    store->setToken(QStringLiteral("def"));
    store->removeToken();
    QCOMPARE(store->token(), std::nullopt);
    // Four emissions in all: "abc", clearing with an empty string, "def", then the removal. The
    // repeated "abc" added none.
    QCOMPARE(changed.size(), 4);
    // Removal deletes the file rather than leaving an empty one behind.
    if (kind == QLatin1String("file"))
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("auth_token"))));
}

void TestTokenStore::fileIsUserOnly() {
    QTemporaryDir dir;
    // The sub folder does not exist yet, so setToken has to create it before the file can be
    // checked.
    const QString path = dir.filePath(QStringLiteral("sub/auth_token"));
    FileTokenStore store(path);
    store.setToken(QStringLiteral("secret-1"));
    // Leaving out the ReadUser and WriteUser bits, only the owner may read and write; group and
    // others get nothing.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // Replaced whole, still user-only.
    store.setToken(QStringLiteral("secret-2"));
    QCOMPARE(QFileInfo(path).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("secret-2"));
    // Replacing the token leaves no .new file beside it.
    QVERIFY(!QFile::exists(path + QStringLiteral(".new")));
}

void TestTokenStore::fileSurvivesARestart() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("auth_token"));
    {
        FileTokenStore first(path);
        first.setToken(QStringLiteral("kept"));
    }
    FileTokenStore second(path);
    QCOMPARE(second.token(), QStringLiteral("kept"));
    second.removeToken();
    // A fresh store after the removal finds nothing, so the removal reached the disk and not just
    // the second instance.
    FileTokenStore third(path);
    QCOMPARE(third.token(), std::nullopt);
}

void TestTokenStore::unreadableFileMeansSignedOut_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    // A missing file, an empty file and a file holding only a line break must all read as no
    // token.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("only a line break") << QByteArray("\n") << true;
}

void TestTokenStore::unreadableFileMeansSignedOut() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("auth_token"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(FileTokenStore(path).token(), std::nullopt);
}

void TestTokenStore::choiceByEnvironment_data() {
    QTest::addColumn<QByteArray>("choice");
    QTest::addColumn<bool>("isFile");
    QTest::newRow("file") << QByteArray("file") << true;
    QTest::newRow("memory") << QByteArray("memory") << false;
}

void TestTokenStore::choiceByEnvironment() {
    QFETCH(QByteArray, choice);
    QFETCH(bool, isFile);
    QTemporaryDir dir;
    // The variable is set only around openTokenStore and unset at once, so later tests that clear
    // it still reach the keychain path.
    qputenv("MIREVA_TOKEN_STORE", choice);
    const std::unique_ptr<TokenStore> store = QCoro::waitFor(openTokenStore(dir.path(), &clock));
    qunsetenv("MIREVA_TOKEN_STORE");
    QVERIFY(store);
    QCOMPARE(qobject_cast<FileTokenStore*>(store.get()) != nullptr, isFile);
    QCOMPARE(qobject_cast<MemoryTokenStore*>(store.get()) != nullptr, !isFile);
    store->setToken(QStringLiteral("t"));
    // Only the file store writes auth_token into the folder; the memory store leaves it absent.
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("auth_token"))), isFile);
}

void TestTokenStore::withoutKeychainFallsBackToTheFile() {
    // The test runs without a session bus, so no keychain answers: one warning, and the
    // token goes to the user-only file (where an earlier run's token is found).
    QTemporaryDir dir;
    {
        QFile file(dir.filePath(QStringLiteral("auth_token")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("from-earlier-run");
    }
    qunsetenv("MIREVA_TOKEN_STORE");
    // Expects this warning; QTest fails the test if it never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No system keychain")));
    const std::unique_ptr<TokenStore> store = QCoro::waitFor(openTokenStore(dir.path(), &clock));
    QVERIFY(qobject_cast<FileTokenStore*>(store.get()));
    QCOMPARE(store->token(), QStringLiteral("from-earlier-run"));
}

void TestTokenStore::refusedKeychainWriteMovesToTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("auth_token"));
    // The test expects this store's keychain write to be refused, after which the token moves to
    // the file at path.
    KeychainTokenStore store(std::nullopt, path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The system keychain refused")));
    store.setToken(QStringLiteral("first"));
    QCOMPARE(store.token(), QStringLiteral("first")); // at once, before any write finished
    store.setToken(QStringLiteral("second"));
    // Blocks until pending writes settle, so the file holds the last token given, "second", not
    // "first".
    store.waitForWrites();
    QVERIFY(!store.isWriting());
    QCOMPARE(FileTokenStore::readFile(path), QStringLiteral("second"));
    // From then on the file alone, written at once.
    store.removeToken();
    QVERIFY(!QFile::exists(path));
}

void TestTokenStore::aKeychainThatDoesNotAnswerIsAskedAgain_data() {
    using R = KeychainRead::Result;
    QTest::addColumn<QList<R>>("answers"); // one per read, in order
    QTest::addColumn<bool>("keychain");    // else the file
    QTest::addColumn<std::optional<QString>>("token");
    QTest::newRow("answers the second time")
        << QList<R>{R::Failed, R::Found} << true << std::optional<QString>("tok");
    QTest::newRow("answers the last time")
        << QList<R>{R::Failed, R::Failed, R::Found} << true << std::optional<QString>("tok");
    // Every read fails: the store still opens as a keychain store, but with no token, and the
    // file's token is not taken.
    QTest::newRow("never answers: signed out, the file left alone")
        << QList<R>{R::Failed, R::Failed, R::Failed} << true << std::optional<QString>();
    // NoKeychain on the first read stops the asking and falls back to the file, whose token
    // "filed" is then read.
    QTest::newRow("no keychain: the file")
        << QList<R>{R::NoKeychain} << false << std::optional<QString>("filed");
}

void TestTokenStore::aKeychainThatDoesNotAnswerIsAskedAgain() {
    QFETCH(QList<KeychainRead::Result>, answers);
    QFETCH(bool, keychain);
    QFETCH(std::optional<QString>, token);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("auth_token"));
    // Every row starts with a token in the file, so each row can show whether the file was used,
    // moved or left alone.
    QVERIFY(FileTokenStore::writeFile(file, QStringLiteral("filed")));
    qunsetenv("MIREVA_TOKEN_STORE");
    int reads = 0;
    // Fake keychain reader: it returns the row's answers in order and Failed past their end, gives
    // "tok" only for Found, and counts calls in reads.
    const KeychainReader read = [&]() -> QCoro::Task<KeychainRead> {
        const KeychainRead::Result result = answers.value(reads++, KeychainRead::Result::Failed);
        co_return KeychainRead{result,
                               result == KeychainRead::Result::Found ? QStringLiteral("tok") : QString(),
                               QStringLiteral("locked")};
    };
    // Only the final answer decides which warning, if any, the opening prints.
    if (answers.last() == KeychainRead::Result::Failed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The system keychain did not answer"));
    if (answers.last() == KeychainRead::Result::NoKeychain)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No system keychain"));
    std::unique_ptr<TokenStore> store;
    // Starts the opening without blocking. The lambda keeps the store once the coroutine finishes,
    // so the loop can see it is still pending between reads.
    QCoro::connect(openTokenStore(dir.path(), &clock, read), this,
                   [&](std::unique_ptr<TokenStore> opened) { store = std::move(opened); });
    // For each retry, wait until read i has happened and check that one unit short of
    // KeychainRetryMs brings no new read. The last unit then allows read i+1. With three answers
    // this runs for i = 1 and 2.
    for (int i = 1; i < answers.size(); ++i) {
        QTRY_COMPARE(reads, i);
        QVERIFY(!store); // waiting before it asks again
        clock.advance(KeychainRetryMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(reads, i);
        clock.advance(1);
    }
    // Once the last read is answered the store opens. reads equals the answer count, so no extra
    // read was made.
    QTRY_VERIFY(store);
    QCOMPARE(reads, answers.size());
    QCOMPARE(qobject_cast<KeychainTokenStore*>(store.get()) != nullptr, keychain);
    QCOMPARE(store->token(), token);
    QCOMPARE(FileTokenStore::readFile(file), QStringLiteral("filed")); // nothing moved or lost
}

// Runs the tests without a GUI application. The .moc include supplies the meta-object code for the
// class declared in this source.
QTEST_GUILESS_MAIN(TestTokenStore)
#include "tst_tokenstore.moc"
