// Notes of one account on several computers against the real mireva-server: each device is
// a main window over storage of its own, on a manual clock of its own.
#include "EditorTyping.h"
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/Json.h"
#include "core/LocalStorage.h"
#include "fakes/FakeHost.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "fakes/ServiceProcess.h"
#include "notes/NoteEditorPane.h"
#include "notes/NoteStore.h"
#include "notes/NoteSync.h"
#include "notes/NotesView.h"
#include "notes/RichTextEditor.h"
#include "shell/WindowContext.h"
#include "sync/SyncEngine.h"
#include "sync/SyncPolicy.h"
#include "ui/Appearance.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include <map>

using namespace mireva;
using State = SyncEngine::State;
using Method = ServiceCall::Method;

namespace {

constexpr char Password[] = "abc123";
constexpr qint64 Start = 1'767'225'600'000;

// One computer: a main window over storage in memory.
struct Device {
    ManualClock clock;
    FakeHost host;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    MemoryTokenStore tokens;
    std::unique_ptr<WindowContext> context;

    Device(const QString& url, qint64 startMs = Start)
        : clock(startMs)
        , context(std::make_unique<WindowContext>(QStringLiteral("main"), storage.get(), &clock,
                                                  ServiceAccess{&tokens, url}, &host)) {}
    NoteStore& notes() { return context->notes(); }
    AuthStore& auth() { return context->auth(); }
    NoteSync& sync() { return context->noteSync(); }
    State state() { return sync().engine().state(); }
    bool inStep() { return state() == State::Idle && !sync().hasPendingChanges(); }

    // A note made as the notes page makes one: added, then titled and written.
    QString write(const QString& title, const QString& content) {
        const QString id = notes().addNote();
        notes().updateNote(id, {.title = title, .content = content});
        return id;
    }
    // Local changes reach the engine after the store's debounce.
    void letEditsGo() { clock.advance(NoteStore::EditUploadDelayMs); }
    bool signIn(const QString& phone) {
        const ServiceResult<void> result = QCoro::waitFor(auth().login(phone, QString::fromLatin1(Password)));
        return result.ok();
    }
};

std::map<QString, QJsonObject> byId(const QList<Note>& list) {
    std::map<QString, QJsonObject> out;
    for (const Note& n : list)
        out[n.id()] = n.json();
    return out;
}

std::map<QString, QJsonObject> byId(const QJsonArray& list) {
    std::map<QString, QJsonObject> out;
    for (const QJsonValue& v : list)
        out[json::valueText(v["id"]).value_or(QString())] = v.toObject();
    return out;
}

// "title: content" of every note, sorted.
QStringList contents(const QList<Note>& list) {
    QStringList out;
    for (const Note& n : list)
        out << n.title() + QStringLiteral(": ") + n.content();
    out.sort();
    return out;
}

std::optional<Note> titled(const QList<Note>& list, const QString& title) {
    for (const Note& n : list)
        if (n.title() == title)
            return n;
    return std::nullopt;
}

} // namespace

class TestNoteSync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signInKeepsLocalNotesTheServiceLacks_data();
    void signInKeepsLocalNotesTheServiceLacks();
    void twoDevicesEditingNotes_data();
    void twoDevicesEditingNotes();
    void editTypedDuringADownloadIsKept_data();
    void editTypedDuringADownloadIsKept();
    void anotherUserNeverGetsTheNotes();

private:
    // A new account, registered through device, which is left signed in to it with no notes.
    void registerOn(Device& device, const QString& phone);
    QString nextPhone() { return QStringLiteral("1380000%1").arg(++m_phones, 4, 10, QLatin1Char('0')); }
    QJsonArray serviceNotes(Device& device);
    // Device and the service hold the same notes.
    void verifyOnService(Device& device);

    ServiceProcess m_server;
    int m_phones = 300;
};

void TestNoteSync::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(QStringLiteral(MIREVA_SERVER), &error), qPrintable(error));
}

void TestNoteSync::registerOn(Device& device, const QString& phone) {
    device.notes().replaceNotes({});
    QVERIFY(QCoro::waitFor(device.auth().sendVerificationCode(phone)).ok());
    const ServiceResult<void> registered = QCoro::waitFor(device.auth().registerAccount(
        phone, QString::fromLatin1(Password), std::nullopt, m_server.codeFor(phone)));
    QVERIFY2(registered.ok(), qPrintable(registered.message()));
    QTRY_VERIFY(device.inStep());
}

QJsonArray TestNoteSync::serviceNotes(Device& device) {
    MemoryTokenStore tokens(device.tokens.token());
    ServiceClient client(&tokens, m_server.url());
    return QCoro::waitFor(client.send({Method::Get, "/notes", std::nullopt, true, 0, {}}))
        .array()
        .value_or(QJsonArray());
}

void TestNoteSync::verifyOnService(Device& device) {
    QCOMPARE(byId(serviceNotes(device)), byId(device.notes().notes()));
}

void TestNoteSync::signInKeepsLocalNotesTheServiceLacks_data() {
    QTest::addColumn<bool>("endedSessionFirst");
    QTest::addColumn<QStringList>("elsewhere");
    QTest::newRow("fresh device, account without notes") << false << QStringList{};
    QTest::newRow("fresh device, account with notes") << false << QStringList{"别处一", "别处二"};
    QTest::newRow("same user after an ended session") << true << QStringList{"别处一"};
}

// Signing in adds the account's notes to those of this device and puts this device's notes
// on the service; none is replaced.
void TestNoteSync::signInKeepsLocalNotesTheServiceLacks() {
    QFETCH(bool, endedSessionFirst);
    QFETCH(QStringList, elsewhere);
    const QString phone = nextPhone();
    Device other(m_server.url(), Start + 60'000);
    registerOn(other, phone);

    Device device(m_server.url());
    if (endedSessionFirst) {
        // Signed in before; a note written just before the service refused the session never
        // went up.
        QVERIFY(device.signIn(phone));
        QTRY_VERIFY(device.inStep());
        device.write(QStringLiteral("本机未同步"), QStringLiteral("<p>只在本机</p>"));
        device.auth().expireSession(QStringLiteral("登录已过期"));
        QCOMPARE(device.state(), State::SignInExpired);
        device.letEditsGo();
        other.sync().remoteChanged();
        QTRY_VERIFY(other.inStep());
    }
    for (const QString& title : std::as_const(elsewhere))
        other.write(title, QStringLiteral("<p>%1</p>").arg(title));
    other.letEditsGo();
    QTRY_VERIFY(other.inStep());

    const QList<Note> before = device.notes().notes();
    QVERIFY(device.signIn(phone));
    QTRY_VERIFY(device.inStep());

    // Every note this device held is still there as it was; the account's notes came in.
    const std::map<QString, QJsonObject> after = byId(device.notes().notes());
    for (const Note& note : before) {
        const auto kept = after.find(note.id());
        QVERIFY2(kept != after.end(), qPrintable(note.title()));
        QCOMPARE(kept->second, note.json());
    }
    for (const QString& title : std::as_const(elsewhere))
        QVERIFY(titled(device.notes().notes(), title));
    QCOMPARE(device.notes().notes().size(), before.size() + elsewhere.size());
    verifyOnService(device);
}

void TestNoteSync::twoDevicesEditingNotes_data() {
    QTest::addColumn<bool>("sameNote");
    QTest::newRow("different notes") << false;
    QTest::newRow("the same note") << true;
}

// A edits a note and uploads; B, which has not heard of it, edits a note too. Both edits
// survive; when they were made to the same body, the later one holds the note and the other
// is kept as a marked copy.
void TestNoteSync::twoDevicesEditingNotes() {
    QFETCH(bool, sameNote);
    const QString phone = nextPhone();
    Device a(m_server.url());
    registerOn(a, phone);
    const QString first = a.write(QStringLiteral("甲"), QStringLiteral("<p>原文甲</p>"));
    const QString second = a.write(QStringLiteral("乙"), QStringLiteral("<p>原文乙</p>"));
    a.letEditsGo();
    QTRY_VERIFY(a.inStep());

    // B's clock runs an hour ahead: its edits are the later ones.
    Device b(m_server.url(), Start + 3'600'000);
    b.notes().replaceNotes({});
    QVERIFY(b.signIn(phone));
    QTRY_VERIFY(b.inStep());
    QCOMPARE(byId(b.notes().notes()), byId(a.notes().notes()));

    a.notes().updateNote(first, {.title = {}, .content = QStringLiteral("<p>A改</p>")});
    a.letEditsGo();
    QTRY_VERIFY(a.inStep());
    QSignalSpy copies(&b.notes(), &NoteStore::conflictCopiesMade);
    b.notes().updateNote(sameNote ? first : second, {.title = {}, .content = QStringLiteral("<p>B改</p>")});
    b.letEditsGo();
    QTRY_VERIFY(b.inStep());
    a.sync().remoteChanged(); // what the live channel tells A
    QTRY_VERIFY(a.inStep());

    const QStringList expected =
        sameNote
            ? QStringList{QStringLiteral("乙: <p>原文乙</p>"), QStringLiteral("甲: <p>B改</p>"),
                          QStringLiteral("甲") + SyncPolicy::ConflictMark + QStringLiteral(": <p>A改</p>")}
            : QStringList{QStringLiteral("乙: <p>B改</p>"), QStringLiteral("甲: <p>A改</p>")};
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(contents(a.notes().notes()), sorted);
    QCOMPARE(copies.size(), sameNote ? 1 : 0);
    if (sameNote)
        QCOMPARE(b.notes().note(copies.first().first().toStringList().value(0))->content(),
                 QStringLiteral("<p>A改</p>"));
    QCOMPARE(byId(b.notes().notes()), byId(a.notes().notes()));
    verifyOnService(a);
}

void TestNoteSync::editTypedDuringADownloadIsKept_data() {
    QTest::addColumn<bool>("sameNote");
    QTest::newRow("another note changed elsewhere") << false;
    QTest::newRow("the open note's title changed elsewhere") << true;
}

// B changes a note; while A downloads that change, the user types into A's editor. The
// download neither drops nor overwrites the typed text, which reaches the service.
void TestNoteSync::editTypedDuringADownloadIsKept() {
    QFETCH(bool, sameNote);
    const QString phone = nextPhone();
    Device a(m_server.url());
    registerOn(a, phone);
    const QString open = a.write(QStringLiteral("打开的"), QStringLiteral("<p>正文</p>"));
    const QString other = a.write(QStringLiteral("另一条"), QStringLiteral("<p>别的</p>"));
    a.notes().selectNote(open);
    a.letEditsGo();
    QTRY_VERIFY(a.inStep());

    Device b(m_server.url(), Start + 60'000);
    b.notes().replaceNotes({});
    QVERIFY(b.signIn(phone));
    QTRY_VERIFY(b.inStep());
    b.notes().updateNote(sameNote ? open : other, {.title = QStringLiteral("B改题"), .content = {}});
    b.letEditsGo();
    QTRY_VERIFY(b.inStep());

    FakeSession session;
    session.signIn(QStringLiteral("mia"));
    Appearance appearance{a.context->settings(), [] {
                              return false;
                          }};
    NotesView view(a.notes(), session, &a.clock, appearance);
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    RichTextEditor& editor = *view.editorPane()->editor();
    editor.setFocus();
    editor.moveCursor(QTextCursor::End);

    a.sync().remoteChanged();
    QCOMPARE(a.state(), State::Downloading);
    test::typeKeys(&editor, QStringLiteral("新字"));
    QCOMPARE(a.state(), State::Downloading); // the answer was not handled yet
    QTRY_COMPARE(a.state(), State::Idle);
    QVERIFY(!a.sync().engine().hasPendingChanges());

    const Note typed = *a.notes().note(open);
    QCOMPARE(typed.content(), QStringLiteral("<p>正文新字</p>"));
    QCOMPARE(typed.title(), sameNote ? QStringLiteral("B改题") : QStringLiteral("打开的"));
    QCOMPARE(a.notes().note(other)->title(), sameNote ? QStringLiteral("另一条") : QStringLiteral("B改题"));
    QCOMPARE(a.notes().notes().size(), 2);
    QCOMPARE(editor.toPlainText(), QStringLiteral("正文新字"));
    verifyOnService(a);
    // The store's own upload after typing sends the same notes again.
    QVERIFY(a.sync().hasPendingChanges());
    a.letEditsGo();
    QTRY_VERIFY(a.inStep());
    verifyOnService(a);
}

// A device whose session ended with a note not yet uploaded is signed in to by another user:
// that user's account never gets the note, and the first user finds it again on signing in.
void TestNoteSync::anotherUserNeverGetsTheNotes() {
    const QString first = nextPhone();
    const QString second = nextPhone();
    Device device(m_server.url());
    registerOn(device, first);
    const QString id = device.write(QStringLiteral("一号的"), QStringLiteral("<p>已同步</p>"));
    device.letEditsGo();
    QTRY_VERIFY(device.inStep());
    device.notes().updateNote(id, {.title = {}, .content = QStringLiteral("<p>未同步</p>")});
    QVERIFY(device.sync().hasPendingChanges()); // what the sign-out question asks
    device.auth().expireSession(QStringLiteral("登录已过期"));
    device.letEditsGo();

    Device elsewhere(m_server.url());
    registerOn(elsewhere, second);
    elsewhere.write(QStringLiteral("二号的"), QStringLiteral("<p>二</p>"));
    elsewhere.letEditsGo();
    QTRY_VERIFY(elsewhere.inStep());

    QVERIFY(device.signIn(second));
    QTRY_VERIFY(device.inStep());
    QCOMPARE(contents(device.notes().notes()), QStringList{QStringLiteral("二号的: <p>二</p>")});
    verifyOnService(device);

    // The second user signs out; the first signs in again and has the unsent edit back.
    device.auth().logout();
    QCOMPARE(device.notes().notes().size(), 1);
    QCOMPARE(device.notes().notes().first().id(), QString(NoteStore::InitialNoteId));
    QVERIFY(device.signIn(first));
    QTRY_VERIFY(device.inStep());
    QCOMPARE(device.notes().note(id)->content(), QStringLiteral("<p>未同步</p>"));
    verifyOnService(device);
    QVERIFY(!titled(device.notes().notes(), QStringLiteral("二号的")));
}

QTEST_MAIN(TestNoteSync)

#include "tst_notesync.moc"
