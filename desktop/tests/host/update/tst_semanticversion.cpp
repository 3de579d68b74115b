/*
 * Tests SemanticVersion parsing, its comparison operators and toString. The precedence rows check
 * each pair in both directions and with !=. The equal rows check == and that neither side is less
 * than the other. The parsing rows compare whether parsing succeeded, and the normalised text,
 * against an expected string. The rules follow Semantic Versioning, and a single leading lowercase
 * v is also accepted.
 */
#include "SemanticVersion.h"

#include <QTest>

using namespace mireva;

class TestSemanticVersion : public QObject {
    Q_OBJECT
private slots:
    // Each row holds a lower and a higher version that must compare strictly.
    void ordersByPrecedence_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << "0.1.28"
                               << "0.1.29";
        QTest::newRow("minor over patch") << "0.1.99"
                                          << "0.2.0";
        QTest::newRow("major over minor") << "1.99.99"
                                          << "2.0.0";
        // Core parts compare as numbers: 9 < 10, although "9" sorts after "1" as text.
        QTest::newRow("numbers, not text") << "1.9.0"
                                           << "1.10.0";
        // A pre-release sorts before its own release, but after every lower release.
        QTest::newRow("pre-release before its release") << "1.0.0-rc.1"
                                                        << "1.0.0";
        QTest::newRow("pre-release after the release before") << "0.9.9"
                                                              << "1.0.0-alpha";
        // The chain of the Semantic Versioning text.
        QTest::newRow("alpha < alpha.1") << "1.0.0-alpha"
                                         << "1.0.0-alpha.1";
        // A numeric identifier sorts before an alphanumeric one at the same position.
        QTest::newRow("alpha.1 < alpha.beta") << "1.0.0-alpha.1"
                                              << "1.0.0-alpha.beta";
        QTest::newRow("alpha.beta < beta") << "1.0.0-alpha.beta"
                                           << "1.0.0-beta";
        QTest::newRow("beta < beta.2") << "1.0.0-beta"
                                       << "1.0.0-beta.2";
        // Numeric pre-release identifiers compare by value: 2 < 11.
        QTest::newRow("beta.2 < beta.11") << "1.0.0-beta.2"
                                          << "1.0.0-beta.11";
        QTest::newRow("beta.11 < rc.1") << "1.0.0-beta.11"
                                        << "1.0.0-rc.1";
        QTest::newRow("numeric before alphanumeric") << "1.0.0-999"
                                                     << "1.0.0-a";
        // 'B' is 66 and 'a' is 97 in ASCII, so "Beta" sorts first.
        QTest::newRow("ASCII order: upper before lower") << "1.0.0-Beta"
                                                         << "1.0.0-alpha";
        // An identifier with a hyphen is alphanumeric and compares as text.
        QTest::newRow("hyphen in identifiers") << "1.0.0-a-1"
                                               << "1.0.0-a-2";
        // Both numbers exceed 18446744073709551615, the largest 64-bit unsigned value. As text
        // "1000…" would sort first, so this order holds only if numeric identifiers compare by
        // value without 64-bit conversion.
        QTest::newRow("numbers beyond 64 bits in a pre-release") << "1.0.0-99999999999999999999"
                                                                 << "1.0.0-100000000000000000000";
        // The leading v plays no part in comparison.
        QTest::newRow("leading v") << "v0.1.28"
                                   << "0.1.29";
    }
    void ordersByPrecedence() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const auto a = SemanticVersion::parse(lower), b = SemanticVersion::parse(higher);
        QVERIFY(a && b);
        QVERIFY(*a < *b);
        QVERIFY(*b > *a);
        // All three operators must agree on each pair.
        QVERIFY(*a != *b);
    }

    void equalPrecedence_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("same") << "0.1.28"
                              << "0.1.28";
        QTest::newRow("leading v") << "v1.2.3"
                                   << "1.2.3";
        // Build metadata differs here but is ignored in precedence.
        QTest::newRow("build metadata ignored") << "1.0.0+20130313144700"
                                                << "1.0.0+exp.sha.5114f85";
        QTest::newRow("build metadata on a pre-release") << "1.0.0-beta+001"
                                                         << "1.0.0-beta";
    }
    void equalPrecedence() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const auto x = SemanticVersion::parse(a), y = SemanticVersion::parse(b);
        QVERIFY(x && y);
        QVERIFY(*x == *y);
        // Equal versions must also be unordered both ways, so == and < never disagree.
        QVERIFY(!(*x < *y) && !(*y < *x));
    }

    void parses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised"); // empty: not a version
        QTest::newRow("plain") << "0.1.28"
                               << "0.1.28";
        // Normalising drops the v but keeps both the pre-release and the build.
        QTest::newRow("v dropped") << "v2.0.0-rc.1+b.7"
                                   << "2.0.0-rc.1+b.7";
        QTest::newRow("zeros") << "0.0.0-0"
                               << "0.0.0-0";
        // Leading zeros are allowed in build identifiers, while a numeric pre-release identifier
        // like 01 is refused below.
        QTest::newRow("build with leading zeros") << "1.2.3+001"
                                                  << "1.2.3+001";
        QTest::newRow("hyphens everywhere") << "1.0.0----RC-SNAPSHOT.12.9.1--.12+788"
                                            << "1.0.0----RC-SNAPSHOT.12.9.1--.12+788";
        // 18446744073709551615 is the largest accepted core number, and one more is refused.
        QTest::newRow("largest numbers") << "18446744073709551615.0.0"
                                         << "18446744073709551615.0.0";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only v") << "v"
                                << "";
        QTest::newRow("two parts") << "1.2"
                                   << "";
        QTest::newRow("four parts") << "1.2.3.4"
                                    << "";
        QTest::newRow("leading zero") << "01.2.3"
                                      << "";
        QTest::newRow("leading zero in a numeric pre-release") << "1.2.3-01"
                                                               << "";
        QTest::newRow("empty pre-release") << "1.2.3-"
                                           << "";
        QTest::newRow("empty pre-release identifier") << "1.2.3-a..b"
                                                      << "";
        QTest::newRow("empty build") << "1.2.3+"
                                     << "";
        QTest::newRow("empty build identifier") << "1.2.3+a..b"
                                                << "";
        // Only one lowercase v is removed.
        QTest::newRow("two v") << "vv1.2.3"
                               << "";
        QTest::newRow("capital V") << "V1.2.3"
                                   << "";
        // Blanks are not trimmed on either side.
        QTest::newRow("blank around") << " 1.2.3"
                                      << "";
        QTest::newRow("blank after") << "1.2.3 "
                                     << "";
        QTest::newRow("letters in the core") << "1.2.x"
                                             << "";
        QTest::newRow("negative") << "-1.2.3"
                                  << "";
        // Non-ASCII characters are refused in identifiers.
        QTest::newRow("non-ASCII in a pre-release") << "1.2.3-β"
                                                    << "";
        QTest::newRow("number beyond 64 bits") << "18446744073709551616.0.0"
                                               << "";
    }
    void parses() {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        const auto version = SemanticVersion::parse(text);
        // Parsing fails exactly on the rows whose expected text is empty.
        QCOMPARE(version.has_value(), !normalised.isEmpty());
        if (version)
            QCOMPARE(version->toString(), normalised);
    }
};

QTEST_GUILESS_MAIN(TestSemanticVersion)
#include "tst_semanticversion.moc"
