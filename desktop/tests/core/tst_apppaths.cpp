/*
 * Checks how appDataDir and pluginPath pick folders. The data folder comes from MIREVA_DATA_DIR
 * and is created on demand. A plugin is taken from the test program's own folder when a file of
 * its name with a library suffix sits there, and otherwise from the installed folder, which may be
 * given relative to the program's folder. The tests write empty files beside the running test
 * binary and remove them again, so that folder must be writable.
 */
#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mireva;

class TestAppPaths : public QObject {
    Q_OBJECT

private slots:
    // The chosen folder is two levels that do not exist yet; appDataDir must return the path
    // unchanged and create both levels.
    void dataDirIsTheChosenFolderAndExists() {
        QTemporaryDir root;
        const QString chosen = root.filePath(QStringLiteral("a/b"));
        qputenv("MIREVA_DATA_DIR", chosen.toUtf8());
        QCOMPARE(appDataDir(), chosen);
        QVERIFY(QDir(chosen).exists());
        qunsetenv("MIREVA_DATA_DIR");
    }

    // A build runs the plugin next to the program; an installed program, the package's copy.
    void pluginNextToTheProgramWinsOverTheInstalledOne() {
        // A name no real plugin uses, so only the files these tests write can be found.
        const QString name = QStringLiteral("tst-apppaths-plugin");
        const QString installed = QStringLiteral("/usr/lib/x86_64-linux-gnu/mireva");
        const QDir programDir(QCoreApplication::applicationDirPath());
        // With nothing beside the program, the installed folder joined with the bare name, without
        // a suffix, comes back.
        QCOMPARE(pluginPath(name, installed), QDir(installed).filePath(name));

        QFile beside(programDir.filePath(name + QStringLiteral(".so")));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.close();
        // The result is taken and the file removed before comparing, so a failed comparison does
        // not leave the file behind to sway the next test.
        const QString found = pluginPath(name, installed);
        beside.remove();
        QCOMPARE(found, programDir.filePath(name));
        // Only a file of that name counts, not one that merely starts with it.
        QFile other(programDir.filePath(name + QStringLiteral("-other.so")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        const QString notFound = pluginPath(name, installed);
        other.remove();
        // "-other.so" shares the prefix but is another file name, so the installed path still
        // wins.
        QCOMPARE(notFound, QDir(installed).filePath(name));
    }

    // A file of the plugin's name counts only with a plugin's suffix.
    void pluginSuffixes_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("nextToProgram");
        QTest::newRow("Linux") << QStringLiteral(".so") << true;
        QTest::newRow("Windows") << QStringLiteral(".dll") << true;
        QTest::newRow("macOS") << QStringLiteral(".dylib") << true;
        // A ".txt" file of the plugin's name is ignored and the installed folder is used.
        QTest::newRow("no library") << QStringLiteral(".txt") << false;
    }
    void pluginSuffixes() {
        QFETCH(QString, suffix);
        QFETCH(bool, nextToProgram);
        const QString name = QStringLiteral("tst-apppaths-plugin");
        const QString installed = QStringLiteral("/usr/lib/x86_64-linux-gnu/mireva");
        const QDir programDir(QCoreApplication::applicationDirPath());
        QFile beside(programDir.filePath(name + suffix));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.close();
        const QString found = pluginPath(name, installed);
        beside.remove();
        QCOMPARE(found, nextToProgram ? programDir.filePath(name) : QDir(installed).filePath(name));
    }

    // The package's folder is given from the program's: /usr/bin/../lib/mireva for /usr.
    void relativeInstalledFolderIsTakenFromTheProgramsFolder() {
        const QDir programDir(QCoreApplication::applicationDirPath());
        // cleanPath folds "bin/.." away, so pluginPath must return an absolute path with no ".."
        // left; from a program folder /x/bin the expected result is
        // /x/lib/mireva/tst-apppaths-plugin.
        QCOMPARE(pluginPath(QStringLiteral("tst-apppaths-plugin"), QStringLiteral("../lib/mireva")),
                 QDir::cleanPath(programDir.absolutePath() +
                                 QStringLiteral("/../lib/mireva/tst-apppaths-plugin")));
    }
};

// No GUI is needed, but applicationDirPath requires the QCoreApplication this macro creates.
QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
