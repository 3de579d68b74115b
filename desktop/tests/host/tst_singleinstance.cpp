/*
 * Starts the real executable as separate processes that share one temporary data folder. It checks
 * that a second launch hands its arguments and working directory to the running first instance and
 * exits with code 0. It also checks that, after the first is killed, a fresh start still reaches
 * its running state. start() builds each process's environment, and waitForLog gathers a process's
 * stderr into a buffer the caller keeps.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Two real mireva processes sharing one data folder.
class TestSingleInstance : public QObject {
    Q_OBJECT
private:
    // One folder for every process in the test, so they meet over the same lock and socket.
    QTemporaryDir m_data;

    // Uses the offscreen platform so no display is needed and points MIREVA_DATA_DIR at the shared
    // folder. The logging rule turns on mireva info messages, so lines like "mireva.host.start:
    // running" reach stderr. The working directory is changed only when one is given.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QString& workingDirectory = QString()) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MIREVA_DATA_DIR"), m_data.path());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mireva.*.info=true"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        if (!workingDirectory.isEmpty())
            process->setWorkingDirectory(workingDirectory);
        process->start(QStringLiteral(MIREVA_EXECUTABLE), arguments);
        return process;
    }

    // Polls for up to 15 s, reading stderr into log after waits of at most 100 ms, until text
    // appears. It returns false as soon as the process is no longer running. log belongs to the
    // caller and keeps growing across calls on the same process.
    static bool waitForLog(QProcess& process, const QByteArray& text, QByteArray& log) {
        QDeadlineTimer deadline(15000);
        while (!log.contains(text) && !deadline.hasExpired()) {
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            log += process.readAllStandardError();
        }
        return log.contains(text);
    }

private slots:
    void secondLaunchHandsOverAndExits() {
        QVERIFY(m_data.isValid());
        auto first = start({});
        QByteArray log;
        QVERIFY2(waitForLog(*first, "mireva.host.start: running", log), log.constData());

        QTemporaryDir elsewhere;
        // Launched from another folder with an argument containing a space, to check that the
        // working directory and argument boundaries survive the handover.
        auto second = start({QStringLiteral("--minimized"), QStringLiteral("a b")}, elsewhere.path());
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The second process never logs "running", so it handed over instead of starting a second
        // instance.
        QVERIFY(!second->readAllStandardError().contains("running"));

        QVERIFY2(waitForLog(*first, "second launch from", log), log.constData());
        QVERIFY(log.contains(elsewhere.path().toUtf8()));
        // The first instance logs the received arguments as a quoted list, with "a b" still a
        // single item.
        QVERIFY(log.contains("\"--minimized\", \"a b\""));
        // Handing over does not end the first instance.
        QCOMPARE(first->state(), QProcess::Running);

        // A crashed instance leaves its lock and socket behind; the next start takes over.
        first->kill();
        QVERIFY(first->waitForFinished(5000));
        // The third process uses the same folder, where the killed process left its lock and
        // socket.
        auto third = start({});
        QByteArray thirdLog;
        QVERIFY2(waitForLog(*third, "mireva.host.start: running", thirdLog), thirdLog.constData());
        // The third has served its purpose once it reports running, so it is killed to end the
        // test.
        third->kill();
        third->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
