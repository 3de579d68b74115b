/*
 * Tests both autostart back ends. XdgAutostart writes and removes a desktop entry under the XDG
 * config directory, and RunKeyAutostart does the same with a value in a QSettings store, here an
 * INI file rather than the registry. initTestCase points XDG_CONFIG_HOME at a temporary directory
 * before any XdgAutostart is built, so every entry lands there and goes away with m_config. The
 * data-driven tests compare the generated Exec line and Windows command line exactly against
 * expected strings.
 */
#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace mireva;

class TestAutostart : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;

private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        // This must happen before any XdgAutostart is constructed, because entryPath is built from
        // this variable.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void enableWritesAnEntryAndDisableRemovesIt() {
        XdgAutostart autostart(QStringLiteral("com.halvane.korvix"), QStringLiteral("Mireva"),
                               QStringLiteral("/opt/mireva/bin/mireva"), {QStringLiteral("--minimized")});
        // The path is the config home, then "/autostart/", then the identifier with ".desktop"
        // appended.
        QCOMPARE(autostart.entryPath(),
                 m_config.path() + QStringLiteral("/autostart/com.halvane.korvix.desktop"));
        QVERIFY(!autostart.isEnabled());

        QVERIFY(autostart.setEnabled(true));
        QVERIFY(autostart.isEnabled());
        QFile entry(autostart.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The surrounding newlines make the match cover a whole line, so Exec is the executable
        // followed by the arguments.
        QVERIFY(text.contains("\nExec=/opt/mireva/bin/mireva --minimized\n"));
        QVERIFY(text.contains("\nType=Application\n"));

        // Enabling an entry that is already present still returns true.
        QVERIFY(autostart.setEnabled(true)); // again: still one entry
        QVERIFY(autostart.setEnabled(false));
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.setEnabled(false)); // nothing to remove is fine
    }

    void execLineQuoting_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/mireva"
                               << "/usr/bin/mireva --minimized";
        QTest::newRow("space") << "/home/a b/mireva"
                               << "\"/home/a b/mireva\" --minimized";
        QTest::newRow("shell characters") << "/tmp/$(x)`y`\"z\\"
                                          << "\"/tmp/\\$(x)\\`y\\`\\\"z\\\\\" --minimized";
        QTest::newRow("field code") << "/opt/100%/mireva"
                                    << "/opt/100%%/mireva --minimized";
    }

    void execLineQuoting() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        XdgAutostart autostart(QStringLiteral("id"), QStringLiteral("Mireva"), executable,
                               {QStringLiteral("--minimized")});
        QCOMPARE(autostart.execLine(), exec);
    }

    // The Windows way, over a settings file standing in for the registry's Run key.
    void runKeyHoldsTheCommandLineWhileEnabled() {
        const QString runKey = m_config.filePath(QStringLiteral("run.ini"));
        // The autostart object takes ownership of the settings store it is given.
        RunKeyAutostart autostart(
            std::make_unique<QSettings>(runKey, QSettings::IniFormat), QStringLiteral("Mireva"),
            QStringLiteral("C:/Program Files/Mireva/mireva.exe"), {QStringLiteral("--minimized")});
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.setEnabled(true));
        QVERIFY(autostart.isEnabled());
        QSettings written(runKey, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("Mireva")).toString(), autostart.commandLine());
        QVERIFY(autostart.setEnabled(false));
        QVERIFY(!autostart.isEnabled());
        // sync makes this separate QSettings object reread the file, which autostart has changed
        // since it was opened.
        written.sync();
        QVERIFY(!written.contains(QStringLiteral("Mireva")));
        QVERIFY(autostart.setEnabled(false)); // nothing to remove is fine
    }

    void runKeyCommandLineQuoting_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("path always quoted")
            << "C:/Mireva/mireva.exe" << QStringList{"--minimized"}
            << "\"" + QDir::toNativeSeparators("C:/Mireva/mireva.exe") + "\" --minimized";
        QTest::newRow("argument with a space") << "m.exe" << QStringList{"a b"} << "\"m.exe\" \"a b\"";
        QTest::newRow("empty argument") << "m.exe" << QStringList{""} << "\"m.exe\" \"\"";
        QTest::newRow("quote inside")
            << "m.exe" << QStringList{"say \"hi\""} << "\"m.exe\" \"say \\\"hi\\\"\"";
        QTest::newRow("backslashes before a quote")
            << "m.exe" << QStringList{"dir\\ x\\"} << "\"m.exe\" \"dir\\ x\\\\\"";
    }

    void runKeyCommandLineQuoting() {
        QFETCH(QString, executable);
        QFETCH(QStringList, arguments);
        QFETCH(QString, commandLine);
        RunKeyAutostart autostart(
            std::make_unique<QSettings>(m_config.filePath("quoting.ini"), QSettings::IniFormat),
            QStringLiteral("Mireva"), executable, arguments);
        QCOMPARE(autostart.commandLine(), commandLine);
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
