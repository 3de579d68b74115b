#include "live/SseParser.h"

#include <QTest>

#include <string_view>

using namespace mireva;
using namespace std::literals;

namespace {

QByteArray raw(std::string_view bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// An event as "type|data|id", so a failure shows what differed.
QStringList describe(const QList<SseEvent>& events) {
    QStringList out;
    for (const SseEvent& e : events)
        out << e.type + u'|' + e.data + u'|' + e.lastEventId;
    return out;
}

struct Outcome {
    QStringList events;
    QString lastEventId;
    qint64 retry = -1;
};

Outcome feedInChunks(const QByteArray& stream, const QList<qsizetype>& cuts) {
    SseParser parser;
    QList<SseEvent> events;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        events += parser.feed(QByteArrayView(stream).sliced(from, cut - from));
        from = cut;
    }
    events += parser.feed(QByteArrayView(stream).sliced(from));
    return {describe(events), parser.lastEventId(), parser.reconnectionDelayMs().value_or(-1)};
}

} // namespace

class TestSseParser : public QObject {
    Q_OBJECT
private slots:
    void parsesTheStreamHoweverItIsCut_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("lastEventId");
        QTest::addColumn<qint64>("retry"); // -1: never set

        const auto row = [](const char* name, std::string_view stream, QStringList events,
                            QString lastEventId = {}, qint64 retry = -1) {
            QTest::newRow(name) << raw(stream) << events << lastEventId << retry;
        };
        row("one message", "data: hello\n\n", {"message|hello|"});
        row("named event, CRLF", "event: add\r\ndata: a\r\ndata: b\r\n\r\n", {"add|a\nb|"});
        row("CR only", "data: x\rdata: y\r\r", {"message|x\ny|"});
        row("mixed line ends", "data: 1\r\n\ndata: 2\r\rdata: 3\n\r\n",
            {"message|1|", "message|2|", "message|3|"});
        row("CR then LF is one line end", "data: a\r\n\r\ndata: b\r\r\n", {"message|a|", "message|b|"});
        row("byte order mark at the start",
            "\xEF\xBB\xBF"
            "data: a\n\n",
            {"message|a|"});
        // A second mark is part of the first field's name, which then is no field we know.
        row("byte order mark only once",
            "\xEF\xBB\xBF\xEF\xBB\xBF"
            "data: a\n\ndata: b\n\n",
            {"message|b|"});
        row("comments", ": keep-alive\n:\ndata: x\n: between\n\n", {"message|x|"});
        row("unknown fields", "foo: bar\nDATA: y\ndata : z\ndata: x\nevents: e\n\n", {"message|x|"});
        row("event without value is the default", "event: add\nevent\ndata: x\n\n", {"message|x|"});
        row("split on the first colon, one space removed",
            "data:no space\ndata:  two spaces\ndata: a: b\ndata:\n\n",
            {"message|no space\n two spaces\na: b\n|"});
        row("NUL in data kept",
            "data: a\0"
            "b\n\n"sv,
            {QStringLiteral("message|a") + QChar(0) + QStringLiteral("b|")});
        row("data without colon", "data\n\n", {"message||"});
        row("empty data lines", "data\ndata\n\n", {"message|\n|"});
        row("no data, no message; the type is reset", "event: add\n\ndata: x\n\n", {"message|x|"});
        row("id carries over", "id: 7\ndata: a\n\ndata: b\n\n", {"message|a|7", "message|b|7"}, "7");
        row("id with NUL ignored",
            "id: 1\n\nid: 2\0"
            "3\ndata: a\n\n"sv,
            {"message|a|1"}, "1");
        row("empty id resets", "id: 5\ndata: a\n\nid\ndata: b\n\n", {"message|a|5", "message|b|"}, "");
        row("id without data still counts", "id: 9\n\n", {}, "9");
        row("id counts only at the blank line", "data: a\n\nid: 3\ndata: b\n", {"message|a|"}, "");
        row("unfinished message", "data: a\n", {});
        row("UTF-8 across chunks", "event: TASK_ASSIGNED\ndata: {\"assignerName\":\"张三\"}\n\n",
            {"TASK_ASSIGNED|{\"assignerName\":\"张三\"}|"});
        row("invalid UTF-8 replaced",
            "data: a\xFF"
            "b\n\n",
            {"message|a\uFFFDb|"});
        row("retry", "retry: 3000\n", {}, {}, 3000);
        row("retry zero", "retry: 0\n\n", {}, {}, 0);
        row("retry not only digits is ignored",
            "retry: 1000\nretry: 12a\nretry: -5\nretry:\nretry: 1.5\nretry:  200\nretry: +7\n", {}, {}, 1000);
        row("retry beyond range is ignored", "retry: 99999999999999999999999\n", {}, {}, -1);
        row("a stream as the service sends it",
            "retry: 5000\n\ndata: {\"type\":\"CONNECTED\"}\n\n: ping\n\n"
            "event: SYNC_REQUIRED\nid: 12\ndata: {\"scope\":\"todos\"}\n\n",
            {"message|{\"type\":\"CONNECTED\"}|", "SYNC_REQUIRED|{\"scope\":\"todos\"}|12"}, "12", 5000);
    }
    void parsesTheStreamHoweverItIsCut() {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QFETCH(QString, lastEventId);
        QFETCH(qint64, retry);

        QList<QList<qsizetype>> cuttings{{}};
        for (qsizetype at = 0; at <= stream.size(); ++at)
            cuttings << QList<qsizetype>{at};
        QList<qsizetype> everyByte;
        for (qsizetype at = 1; at < stream.size(); ++at)
            everyByte << at;
        cuttings << everyByte;

        for (const QList<qsizetype>& cuts : std::as_const(cuttings)) {
            const Outcome got = feedInChunks(stream, cuts);
            const QByteArray where = "cut at " + QByteArray::number(cuts.size() == 1 ? cuts.first() : -1) +
                                     (cuts.size() > 1 ? " (every byte)" : "");
            QVERIFY2(got.events == events, where + ": " + got.events.join(u" / ").toUtf8());
            QVERIFY2(got.lastEventId == lastEventId, where + ": id " + got.lastEventId.toUtf8());
            QVERIFY2(got.retry == retry, where + ": retry " + QByteArray::number(got.retry));
        }
    }

    void aNewStreamStartsCleanButKeepsTheLastId() {
        SseParser parser;
        QCOMPARE(describe(parser.feed("retry: 2000\nid: 4\ndata: a\n\nevent: x\ndata: partial\ndata: li")),
                 QStringList{"message|a|4"});
        parser.startStream();
        QCOMPARE(parser.lastEventId(), QStringLiteral("4"));
        // The new stream may begin with its own byte order mark; nothing of the old message is left.
        QCOMPARE(describe(parser.feed("\xEF\xBB\xBF"
                                      "ne\ndata: b\n\n")),
                 QStringList{"message|b|4"});
        QCOMPARE(parser.reconnectionDelayMs(), std::optional<qint64>(2000));
    }

    void aCrAtTheEndOfOneConnectionDoesNotEatTheNextLine() {
        SseParser parser;
        QCOMPARE(describe(parser.feed("data: a\n\r")), QStringList{"message|a|"});
        parser.startStream();
        QCOMPARE(describe(parser.feed("\ndata: b\n\n")), QStringList{"message|b|"});
    }
};

QTEST_GUILESS_MAIN(TestSseParser)
#include "tst_sseparser.moc"
