// Where the program finds its plugins.
#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace mireva;

class TestAppPaths : public QObject {
    Q_OBJECT
private slots:
    void pluginNextToTheProgramComesFirst_data() {
        QTest::addColumn<QString>("fileNextToProgram"); // empty: none
        QTest::addColumn<bool>("nextToProgram");
        QTest::newRow("a built plugin") << QStringLiteral("mireva-test-plugin.so") << true;
        QTest::newRow("a Windows plugin") << QStringLiteral("mireva-test-plugin.dll") << true;
        QTest::newRow("none: the installed one") << QString() << false;
        QTest::newRow("another file of that name") << QStringLiteral("mireva-test-plugin.txt") << false;
        QTest::newRow("a longer name") << QStringLiteral("mireva-test-plugin2.so") << false;
    }
    void pluginNextToTheProgramComesFirst() {
        QFETCH(QString, fileNextToProgram);
        QFETCH(bool, nextToProgram);
        const QDir programDir(QCoreApplication::applicationDirPath());
        QFile file(programDir.filePath(fileNextToProgram));
        if (!fileNextToProgram.isEmpty())
            QVERIFY(file.open(QIODevice::WriteOnly));
        const QString found =
            pluginPath(QStringLiteral("mireva-test-plugin"), QStringLiteral("/opt/mireva/lib"));
        if (!fileNextToProgram.isEmpty())
            QVERIFY(file.remove());
        QCOMPARE(found, nextToProgram ? programDir.filePath(QStringLiteral("mireva-test-plugin"))
                                      : QStringLiteral("/opt/mireva/lib/mireva-test-plugin"));
    }
};

QTEST_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
