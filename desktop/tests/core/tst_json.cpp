/*
 * Tests the JSON helpers. cutMemberArray and cutMemberValue scan raw bytes to lift one member of
 * the top-level "state" object out of the text, returning the rest of the text and the member's
 * elements or value. They return nullopt wherever the text is malformed or the choice would be
 * ambiguous, so the caller parses the whole text instead. toText must write compact JSON that
 * parseObject reads back equal, parseObject accepts only a whole object, and memberValue,
 * memberText and memberString must agree with QJsonDocument about a top-level member.
 */
#include "core/Json.h"
#include "core/JsonScan.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace mireva;

namespace {

// JSON text written with single quotes (each becomes a double quote), to keep the texts readable.
QByteArray j(const char* text) {
    // A single quote preceded by a backslash becomes an escaped double quote, which is how the
    // record row below puts quotes inside a string.
    QByteArray out(text);
    out.replace('\'', '"');
    return out;
}

} // namespace

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void cutsTheMemberArrayOutWithoutParsing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("rest"); // empty: not found, the caller parses the whole text
        QTest::addColumn<QList<QByteArray>>("elements");
        using L = QList<QByteArray>;
        // The member and one comma beside it are removed, here the comma after the array and in
        // the "last" row the comma before it, so the rest stays valid JSON.
        QTest::newRow("first of several")
            << QByteArray(
                   "{\"state\":{\"todos\":[{\"a\":1},{\"b\":\"x\"}],\"filter\":\"all\"},\"version\":0}")
            << QByteArray("{\"state\":{\"filter\":\"all\"},\"version\":0}")
            << L{"{\"a\":1}", "{\"b\":\"x\"}"};
        QTest::newRow("last") << QByteArray("{\"state\":{\"filter\":\"all\",\"todos\":[1]},\"version\":0}")
                              << QByteArray("{\"state\":{\"filter\":\"all\"},\"version\":0}") << L{"1"};
        QTest::newRow("alone and empty")
            << QByteArray("{\"state\":{\"todos\":[]}}") << QByteArray("{\"state\":{}}") << L{};
        // Brackets, braces and an escaped quote inside strings do not end an element, and the
        // second element's string ends right after an escaped backslash, so the scanner must track
        // escapes rather than just look at the character before a quote.
        QTest::newRow("brackets and quotes in strings")
            << QByteArray("{\"state\":{\"todos\":[{\"t\":\"a]b}\\\"c[{\"},{\"t\":\"\\\\\"}]}}")
            << QByteArray("{\"state\":{}}") << L{"{\"t\":\"a]b}\\\"c[{\"}", "{\"t\":\"\\\\\"}"};
        // Blanks inside an element are kept and those around it dropped; the rest keeps the blanks
        // from both sides of the removed member, hence the two spaces.
        QTest::newRow("blanks") << QByteArray(
                                       "{ \"state\" : { \"todos\" : [ 1 , {\"x\" : [2]} ] , \"f\" : null } }")
                                << QByteArray("{ \"state\" : {  \"f\" : null } }") << L{"1", "{\"x\" : [2]}"};
        QTest::newRow("only deeper") << QByteArray("{\"state\":{\"x\":{\"todos\":[1]}}}") << QByteArray()
                                     << L{};
        QTest::newRow("under another key")
            << QByteArray("{\"other\":{\"todos\":[1]},\"state\":{}}") << QByteArray() << L{};
        QTest::newRow("not an array") << QByteArray("{\"state\":{\"todos\":null}}") << QByteArray() << L{};
        QTest::newRow("twice") << QByteArray("{\"state\":{\"todos\":[1],\"todos\":[2]}}") << QByteArray()
                               << L{};
        QTest::newRow("state twice") << QByteArray("{\"state\":{\"todos\":[1]},\"state\":{}}") << QByteArray()
                                     << L{};
        // Truncated text, an unclosed string, anything after the closing brace and a non-object
        // top level all give nullopt rather than a partial cut.
        QTest::newRow("cut short") << QByteArray("{\"state\":{\"todos\":[{\"a\":1}") << QByteArray() << L{};
        QTest::newRow("unterminated string")
            << QByteArray("{\"state\":{\"todos\":[\"a]}}") << QByteArray() << L{};
        QTest::newRow("text after the end")
            << QByteArray("{\"state\":{\"todos\":[1]}} x") << QByteArray() << L{};
        QTest::newRow("not an object") << QByteArray("[{\"state\":{\"todos\":[1]}}]") << QByteArray() << L{};
    }
    void cutsTheMemberArrayOutWithoutParsing() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, rest);
        QFETCH(QList<QByteArray>, elements);
        const std::optional<json::CutArray> cut = json::cutMemberArray(text, "state", "todos");
        // By the column's convention an empty rest means the cut must fail.
        QCOMPARE(cut.has_value(), !rest.isEmpty());
        if (!cut)
            return;
        QCOMPARE(cut->rest, rest);
        QList<QByteArray> found;
        // The elements are QByteArrayView, which owns nothing; each is copied to a byte array for
        // the comparison.
        for (QByteArrayView e : cut->elements)
            found << e.toByteArray();
        QCOMPARE(found, elements);
        // What is left is still the same JSON apart from the member.
        QVERIFY(json::parseObject(cut->rest).has_value());
    }

    void cutsAMemberValueOutWithoutParsing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("rest"); // empty: not found, the caller parses the whole text
        QTest::addColumn<QByteArray>("value");
        // The removed value is an object with nested braces and a string holding "}{" and an
        // escaped quote; the value comes back verbatim.
        QTest::newRow("object, last")
            << QByteArray("{\"state\":{\"n\":1,\"h\":{\"a\":{\"m\":1},\"b\":\"}{\\\"\"}},\"version\":0}")
            << QByteArray("{\"state\":{\"n\":1},\"version\":0}")
            << QByteArray("{\"a\":{\"m\":1},\"b\":\"}{\\\"\"}");
        // A scalar value as the first member: the comma after it goes with it.
        QTest::newRow("number, first") << QByteArray("{\"state\":{\"h\":25,\"n\":[1]}}")
                                       << QByteArray("{\"state\":{\"n\":[1]}}") << QByteArray("25");
        QTest::newRow("blanks") << QByteArray("{ \"state\" : { \"h\" : { } } }")
                                << QByteArray("{ \"state\" : {  } }") << QByteArray("{ }");
        QTest::newRow("twice") << QByteArray("{\"state\":{\"h\":1,\"h\":2}}") << QByteArray() << QByteArray();
        QTest::newRow("missing") << QByteArray("{\"state\":{\"n\":1}}") << QByteArray() << QByteArray();
        QTest::newRow("cut short") << QByteArray("{\"state\":{\"h\":{\"a\":1}") << QByteArray()
                                   << QByteArray();
    }
    void cutsAMemberValueOutWithoutParsing() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, rest);
        QFETCH(QByteArray, value);
        const std::optional<json::CutValue> cut = json::cutMemberValue(text, "state", "h");
        QCOMPARE(cut.has_value(), !rest.isEmpty());
        if (!cut)
            return;
        QCOMPARE(cut->rest, rest);
        QCOMPARE(cut->value.toByteArray(), value);
        QVERIFY(json::parseObject(cut->rest).has_value());
    }

    void writesCompactJsonThatReadsBackEqual_data() {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QJsonObject{} << "{}";
        QTest::newRow("scalars") << QJsonObject{{"b", true}, {"f", false}, {"n", QJsonValue()}, {"s", "x"}}
                                 << "{\"b\":true,\"f\":false,\"n\":null,\"s\":\"x\"}";
        // A 13-digit integer is written as plain digits, not in exponent form.
        QTest::newRow("time in ms stays digits")
            << QJsonObject{{"t", qint64(1'767'225'600'123)}} << "{\"t\":1767225600123}";
        // Fractions use the shortest text that reads back equal, with an exponent form such as
        // 4.5e-07 or 1e+300 for very small and very large magnitudes.
        QTest::newRow("negative and fractions")
            << QJsonObject{{"a", -5}, {"b", 0.1}, {"c", 4.5e-7}, {"d", 1e300}}
            << "{\"a\":-5,\"b\":0.1,\"c\":4.5e-07,\"d\":1e+300}";
        QTest::newRow("escapes") << QJsonObject{{"s", "q\"b\\n\nt\tc\x01/"}}
                                 << "{\"s\":\"q\\\"b\\\\n\\nt\\tc\\u0001/\"}";
        QTest::newRow("non-ASCII as UTF-8")
            << QJsonObject{{"任务", "☁️ 云端 — 😀"}} << "{\"任务\":\"☁️ 云端 — 😀\"}";
        QTest::newRow("nesting") << QJsonObject{{"a", QJsonArray{1, QJsonArray{},
                                                                 QJsonObject{{"k", QJsonArray{"v"}}}}}}
                                 << "{\"a\":[1,[],{\"k\":[\"v\"]}]}";
    }

    void writesCompactJsonThatReadsBackEqual() {
        QFETCH(QJsonObject, object);
        QFETCH(QString, text);
        const QString written = json::toText(object);
        QCOMPARE(written, text);
        QCOMPARE(json::parseObject(written), object);
    }

    void nonFiniteNumbersBecomeNull() {
        const QJsonObject o{{"inf", std::numeric_limits<double>::infinity()}};
        // JSON has no infinity, so a non-finite double is written as null.
        QCOMPARE(json::toText(o), QStringLiteral("{\"inf\":null}"));
    }

    void parseObjectRefusesWhatIsNotAnObject_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("truncated") << "{\"a\":";
        QTest::newRow("array") << "[]";
        QTest::newRow("number") << "5";
        QTest::newRow("trailing garbage") << "{} x";
    }

    void parseObjectRefusesWhatIsNotAnObject() {
        QFETCH(QString, text);
        QCOMPARE(json::parseObject(text), std::nullopt);
    }

    void readsAMemberAsTheParserDoes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("member");
        // One record read member by member. "a" and "list" exist only in nested objects and
        // "absent" nowhere, so all three must come out absent. "meta" holds its own "text" and a
        // "}" inside a string, which must not be taken for the top-level member or the end of the
        // object. "big" has more digits than a 64-bit integer holds.
        const QByteArray record =
            j("{'id':'17','text':'整理 \\'周报\\'\\n下周','n':1765000000000,'neg':-42,'d':2.5,'e':1e3,"
              "'big':123456789012345678901,'t':true,'f':false,'z':null,'tags':['工作','家'],"
              "'meta':{'text':'inner','list':[1,{'a':'}'}]},'s':'plain 中文'}");
        for (const char* member : {"id", "text", "n", "neg", "d", "e", "big", "t", "f", "z", "tags", "meta",
                                   "s", "absent", "a", "list"})
            QTest::addRow("%s", member) << record << QByteArray(member);
        QTest::newRow("spaces around")
            << QByteArray(j(" { 'k' : [ 1 , 2 ] , 'x' : 'y' } ")) << QByteArray("k");
        // When a key repeats, the last value wins, as it does in the parser.
        QTest::newRow("repeated member, the last") << QByteArray(j("{'k':1,'k':'two'}")) << QByteArray("k");
        QTest::newRow("empty object") << QByteArray("{}") << QByteArray("k");
        QTest::newRow("empty string") << QByteArray(j("{'k':''}")) << QByteArray("k");
        QTest::newRow("key written with escapes")
            << QByteArray(j("{'t\\u0065xt':'x'}")) << QByteArray("text");
    }

    void readsAMemberAsTheParserDoes() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, member);
        // QJsonDocument is the reference: whatever it reads for the member is what the scanner
        // must return.
        const QJsonObject parsed = QJsonDocument::fromJson(text).object();
        const QJsonValue expected = parsed.value(QString::fromUtf8(member));
        const QJsonValue read = json::memberValue(text, member);
        QCOMPARE(read, expected);
        QCOMPARE(read.type(), expected.type());
        // memberText reports presence: "z", whose value is null, is present, while "absent" is
        // not.
        QCOMPARE(json::memberText(text, member).has_value(), parsed.contains(QString::fromUtf8(member)));
        const std::optional<QString> string = json::memberString(text, member);
        // memberString gives a value only for strings. For every other type it is nullopt, and
        // value_or's empty text then matches toString's empty result.
        QCOMPARE(string.has_value(), expected.isString());
        QCOMPARE(string.value_or(QString()), expected.toString());
    }

    void valueText_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text"); // null: none
        QTest::newRow("string") << QJsonValue("u-1") << "u-1";
        QTest::newRow("integer") << QJsonValue(42) << "42";
        QTest::newRow("large integer") << QJsonValue(qint64(1'767'225'600'000)) << "1767225600000";
        QTest::newRow("fraction") << QJsonValue(4.5) << "4.5";
        QTest::newRow("bool") << QJsonValue(true) << "true";
        // Null and containers have no text, while whole numbers, the 13-digit one included, come
        // out as plain digits.
        QTest::newRow("null") << QJsonValue() << QString();
        QTest::newRow("object") << QJsonValue(QJsonObject{}) << QString();
    }

    void valueText() {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        // A null QString in the column means nullopt is expected.
        QCOMPARE(json::valueText(value), text.isNull() ? std::nullopt : std::optional(text));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
