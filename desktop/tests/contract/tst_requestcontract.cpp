// What the program sends for the calls that have a request example in contract/requests/:
// every body has exactly the example's fields with the example's JSON types, so a field
// renamed here, or in the example that the service's own test sends, fails one side.
#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"
#include "fakes/FakeService.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "tasks/SmsReminders.h"
#include "tasks/TodoStore.h"
#include "team/TeamStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

#include <functional>

using namespace mireva;
using Response = FakeService::Response;

namespace {

const QString TaskId = QStringLiteral("1767225600000");

// Reads contract/requests/<name> from the folder compiled in as MIREVA_CONTRACT_DIR. A file that
// cannot be opened, text that is not JSON, or a top-level array all give an empty object, which
// the test reports as missing; an example written as {} would be reported the same way.
QJsonObject example(const QString& name) {
    QFile file(QStringLiteral(MIREVA_CONTRACT_DIR "/requests/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// "field: type" for every member, sorted by field: two bodies of one shape give the same list.
QStringList shape(const QJsonObject& body) {
    // Builds one "key: type" entry per top-level member. Integers and fractions both come out as
    // "number", and arrays and objects both as "other", so only names and these coarse types are
    // compared, never values or nested content. For {"b":true,"a":"x"} the list is ["a: text", "b:
    // boolean"].
    QStringList fields;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QJsonValue value = it.value();
        const char* type = value.isString()   ? "text"
                           : value.isBool()   ? "boolean"
                           : value.isDouble() ? "number"
                           : value.isNull()   ? "null"
                                              : "other";
        fields << it.key() + QStringLiteral(": ") + QLatin1String(type);
    }
    // Sorting makes the comparison independent of member order in either body.
    fields.sort();
    return fields;
}

struct Fixture {
    FakeService service;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView view{storage.get()};
    MemoryTokenStore tokens{QStringLiteral("tok-7")};
    // The client talks to the fake service's base URL, so every request the stores make is
    // recorded there and read back by sentBody.
    ServiceClient client{&tokens, service.baseUrl()};
    ManualClock clock;
    AuthStore auth{&view, &client};
    FakeSession session;
    std::unique_ptr<TodoStore> todos;
    TeamStore team{&client};
    SmsReminders reminders;

    Fixture()
        : todos(withTask(storage.get(), view, clock))
        , reminders(*todos, client, session) {
        // Lets code that consults the session see a signed-in user.
        session.signedIn = true;
        const QByteArray success = R"({"success":true})";
        // All four routes answer 200 with {"success":true}, so each send reports success and the
        // test only judges the request it made.
        for (const auto& [method, path] : {std::pair<QByteArray, QString>{"POST", "/member/sms-toggle"},
                                           {"POST", "/member/schedule-sms"},
                                           {"POST", "/team/bind"},
                                           {"PUT", "/auth/change-phone"}})
            service.route(method, path, Response{200, success});
    }

    static std::unique_ptr<TodoStore> withTask(LocalStorage* storage, StorageView& view, Clock& clock) {
        storage->setItem(keys::Todos,
                         QStringLiteral(R"({"state":{"todos":[{"id":"%1","text":"准备周会材料",)"
                                        R"("completed":false,"createdAt":1767225600000}]},"version":0})")
                             .arg(TaskId));
        return std::make_unique<TodoStore>(&view, &clock);
    }

    QJsonObject sentBody(const QByteArray& method, const QString& path) const {
        const auto sent = service.requests(method, path);
        // Parses the last request recorded for this method and path; with none, the empty object
        // gives an empty shape, which cannot match a non-empty example.
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.constLast().body).object();
    }
};

} // namespace

// Registers std::function<bool(Fixture&)> with the meta-type system so a QTest data column can
// hold it and QFETCH can read it.
Q_DECLARE_METATYPE(std::function<bool(Fixture&)>)

class TestRequestContract : public QObject {
    Q_OBJECT
private slots:
    // Each row names the example file, the method and path the call should use, and a callback
    // that drives the real store method; QCoro::waitFor blocks until the coroutine finishes and
    // its result is converted to bool for QVERIFY.
    void bodiesHaveTheExamplesShape_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::function<bool(Fixture&)>>("send");
        QTest::newRow("SMS reminder switch")
            << "sms-toggle.json" << QByteArray("POST") << "/member/sms-toggle"
            << std::function<bool(Fixture&)>(
                   [](Fixture& f) { return bool(QCoro::waitFor(f.reminders.toggleSmsReminder(TaskId))); });
        QTest::newRow("explicit SMS time")
            << "schedule-sms.json" << QByteArray("POST") << "/member/schedule-sms"
            << std::function<bool(Fixture&)>([](Fixture& f) {
                   return bool(QCoro::waitFor(f.reminders.scheduleExplicitSms(
                       TaskId, 1767232800000, QStringLiteral("准备周会材料"))));
               });
        QTest::newRow("binding a collaborator")
            << "team-bind.json" << QByteArray("POST") << "/team/bind"
            << std::function<bool(Fixture&)>([](Fixture& f) {
                   return bool(QCoro::waitFor(
                       f.team.bindMember(QStringLiteral("13800000002"), QStringLiteral("QWERTY"))));
               });
        QTest::newRow("changing the SMS phone")
            << "change-phone.json" << QByteArray("PUT") << "/auth/change-phone"
            << std::function<bool(Fixture&)>([](Fixture& f) {
                   return bool(QCoro::waitFor(f.auth.changePhone(
                       QStringLiteral("1234"), QStringLiteral("13900000003"), QStringLiteral("123456"))));
               });
    }
    void bodiesHaveTheExamplesShape() {
        QFETCH(QString, file);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(std::function<bool(Fixture&)>, send);
        const QJsonObject expected = example(file);
        // Checked before the fixture is built, so a missing example fails with its file name
        // rather than as a shape mismatch.
        QVERIFY2(!expected.isEmpty(), qPrintable(file + QStringLiteral(" is missing or not an object")));
        Fixture f;
        QVERIFY(send(f));
        // Exactly one request: a repeated send to the same route fails here even when the body has
        // the right shape.
        QCOMPARE(f.service.requests(method, path).size(), 1);
        QCOMPARE(shape(f.sentBody(method, path)), shape(expected));
    }
};

QTEST_MAIN(TestRequestContract)
#include "tst_requestcontract.moc"
