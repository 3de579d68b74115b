// The collaborators' pictures: which addresses are fetched, the per-address cache, and the
// member list showing a picture or the letter, against a loopback HTTP server.
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeService.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "profile/TeamTab.h"
#include "team/AvatarLoader.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace mireva;

namespace {

// A distinct colour, so a decoded picture can be told from the letter placeholder by its centre
// pixel.
const QColor PictureColor(0, 160, 80);

// Encodes an 8x8 image of one colour as PNG in memory; reading the pixel at (4, 4) after decoding
// gives that colour back.
QByteArray png(const QColor& color) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A fake-service response that serves the PNG with an image content type.
FakeService::Response picture() {
    FakeService::Response response;
    response.body = png(PictureColor);
    response.contentType = "image/png";
    return response;
}

} // namespace

class TestMemberAvatars : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an avatar address with the URL the loader may fetch for this base, and an
    // empty string means the address is refused. A relative address resolves under the base path,
    // while a rooted path resolves against the host alone. Host case is normalised. Any other
    // host, port or scheme, user info, a data or file address, or an empty address gives an empty
    // URL.
    void onlyTheServiceOriginIsFetched_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fetched");
        QTest::newRow("absolute on the service") << "http://svc.example:8080/api/team/avatar/4-ab.svg"
                                                 << "http://svc.example:8080/api/team/avatar/4-ab.svg";
        QTest::newRow("relative to the base") << "team/avatar/4-ab.svg"
                                              << "http://svc.example:8080/api/team/avatar/4-ab.svg";
        QTest::newRow("rooted path") << "/uploads/4.png"
                                     << "http://svc.example:8080/uploads/4.png";
        QTest::newRow("host in another case") << "http://SVC.example:8080/a.png"
                                              << "http://svc.example:8080/a.png";
        QTest::newRow("another host") << "http://elsewhere.example:8080/a.png"
                                      << "";
        QTest::newRow("another port") << "http://svc.example:9090/a.png"
                                      << "";
        QTest::newRow("another scheme of the web") << "https://svc.example:8080/a.png"
                                                   << "";
        QTest::newRow("a local file") << "file:///etc/passwd"
                                      << "";
        QTest::newRow("scheme-relative to another host") << "//elsewhere.example/a.png"
                                                         << "";
        QTest::newRow("data address") << "data:image/png;base64,AAAA"
                                      << "";
        QTest::newRow("user info") << "http://me@svc.example:8080/a.png"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void onlyTheServiceOriginIsFetched() {
        QFETCH(QString, address);
        QFETCH(QString, fetched);
        // The base carries the /api path, so the relative row lands under it but the rooted row
        // does not.
        AvatarLoader loader(QStringLiteral("http://svc.example:8080/api"));
        QCOMPARE(loader.allowedUrl(address).toString(), fetched);
    }

    void picturesAreFetchedOncePerAddressAndFailuresAreKept() {
        FakeService service;
        service.route("GET", "/team/avatar/1.png", picture());
        // A 200 response labelled as PNG whose body is not an image; it must count as a failure,
        // just like the route that does not exist.
        service.route("GET", "/team/avatar/text.png",
                      FakeService::Response{200, "not a picture", "image/png"});
        AvatarLoader loader(service.baseUrl());
        QSignalSpy loaded(&loader, &AvatarLoader::loaded);
        QSignalSpy failed(&loader, &AvatarLoader::failed);
        const QString good = service.baseUrl() + QStringLiteral("/team/avatar/1.png");
        loader.request(good);
        // A second request while the first is still on its way starts no fetch, which the single
        // request counted at the end shows.
        loader.request(good); // already on the way
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(loader.picture(good).pixelColor(4, 4), PictureColor);
        loader.request(good); // cached
        for (const QString& bad : {service.baseUrl() + QStringLiteral("/team/avatar/missing.png"),
                                   service.baseUrl() + QStringLiteral("/team/avatar/text.png")}) {
            // missing.png has no route on the fake service; text.png has one, but its body does
            // not decode.
            loader.request(bad);
            QTRY_VERIFY(loader.hasFailed(bad));
            // A failed address is remembered, so asking again sends nothing and the picture stays
            // null.
            loader.request(bad); // not asked again
            QVERIFY(loader.picture(bad).isNull());
        }
        // An address outside the service origin fails at once, without any network traffic, so no
        // QTRY is needed. It is the third failed signal counted below, and it adds nothing to
        // loaded.
        loader.request(QStringLiteral("file:///etc/hostname"));
        QVERIFY(loader.hasFailed(QStringLiteral("file:///etc/hostname")));
        QCOMPARE(failed.size(), 3);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(service.requests("GET", "/team/avatar/1.png").size(), 1);
        QCOMPARE(service.requests("GET", "/team/avatar/missing.png").size(), 1);
        QCOMPARE(service.requests("GET", "/team/avatar/text.png").size(), 1);
    }

    void memberListShowsThePictureOrTheLetter() {
        FakeService service;
        const QString base = service.baseUrl();
        // The handler captures the base, so the avatar addresses point at the loopback server.
        // Members 1 and 4 share one picture address, member 2's address has no route, and member 3
        // has a file address and a null phone.
        service.route("GET", "/team/members", [base](const FakeService::Request&) {
            const QJsonArray members{QJsonObject{{"id", 1},
                                                 {"name", "bob"},
                                                 {"phone", "13800000001"},
                                                 {"avatar", base + "/team/avatar/1.png"}},
                                     QJsonObject{{"id", 2},
                                                 {"name", "carol"},
                                                 {"phone", "13800000002"},
                                                 {"avatar", base + "/team/avatar/missing.png"}},
                                     QJsonObject{{"id", 3},
                                                 {"name", "dave"},
                                                 {"phone", QJsonValue::Null},
                                                 {"avatar", "file:///etc/hostname"}},
                                     QJsonObject{{"id", 4},
                                                 {"name", "erin"},
                                                 {"phone", "13800000004"},
                                                 {"avatar", base + "/team/avatar/1.png"}}};
            return FakeService::Response{200, QJsonDocument(members).toJson(QJsonDocument::Compact)};
        });
        service.route("GET", "/team/avatar/1.png", picture());

        ManualClock clock;
        FakeSession session;
        const auto storage = LocalStorage::inMemory();
        StorageView view(storage.get());
        SettingsStore settings(&view);
        // Appearance gets a callback that returns false; the client uses the in-memory token store
        // and the manual clock.
        Appearance appearance(settings, [] { return false; });
        MemoryTokenStore tokens(QStringLiteral("t"));
        ServiceClient client(&tokens, base, &clock);
        TeamStore team(&client);
        TeamTab tab(session, team, &clock, appearance);
        tab.resize(520, 640);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        team.fetchMembers();
        // Waits until the fetched list has produced all four rows.
        QTRY_COMPARE(tab.shownMembers().size(), 4);

        // Avatar widgets are found by object name in row order, so indexes 0 and 3 should show the
        // picture and 1 and 2 the letter.
        const QList<QWidget*> avatars = tab.findChildren<QWidget*>(QStringLiteral("memberAvatar"));
        QCOMPARE(avatars.size(), 4);
        const auto centre = [](QWidget* avatar) {
            return avatar->grab().toImage().pixelColor(avatar->width() / 2, avatar->height() / 2);
        };
        // QTRY is needed because the picture arrives after the rows. Index 3 needs no wait, since
        // it shares the address that is already loaded.
        QTRY_COMPARE(centre(avatars[0]), PictureColor);
        QCOMPARE(centre(avatars[3]), PictureColor);
        // Waits for the failure of missing.png, so the letter checks run on the final state and
        // not on a still-pending request.
        QTRY_VERIFY(team.avatars().hasFailed(base + "/team/avatar/missing.png"));
        for (QWidget* letter : {avatars[1], avatars[2]}) {
            QVERIFY(centre(letter) != PictureColor);
            // The letter fallback still carries an accessible name.
            QCOMPARE(letter->accessibleName(), QStringLiteral("头像"));
        }
        // Two members with one address, and a redraw of the list, ask once.
        tab.searchField()->setText(QStringLiteral("e"));
        tab.searchField()->clear();
        QTRY_COMPARE(tab.shownMembers().size(), 4);
        QCOMPARE(service.requests("GET", "/team/avatar/1.png").size(), 1);
        QCOMPARE(service.requests("GET", "/team/avatar/missing.png").size(), 1);
        // The member list is only required to have been fetched at least once.
        QVERIFY(service.requests("GET", "/team/members").size() >= 1);

        // A screenshot is saved only when the environment variable names a directory.
        if (const QByteArray dir = qgetenv("MIREVA_E2E_SHOTS_DIR"); !dir.isEmpty()) {
            QWidget* first = tab.findChildren<QWidget*>(QStringLiteral("memberAvatar")).constFirst();
            // Waits until the first avatar is shown and laid out inside the tab, so the saved
            // picture includes it.
            QTRY_VERIFY(first->isVisible() && first->y() >= 0 && first->mapTo(&tab, QPoint()).y() > 0);
            QTest::qWait(50); // let the rebuilt list lay out before the picture
            tab.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/team-avatars.png"));
        }
    }
};

QTEST_MAIN(TestMemberAvatars)
#include "tst_memberavatars.moc"
