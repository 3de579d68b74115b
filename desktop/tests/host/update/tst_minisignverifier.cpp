/*
 * Tests minisign signature checks against files the real minisign tool signs when the test starts.
 * initTestCase makes two key pairs and several files in a temporary folder: a random package, an
 * empty file, a one-bit-altered copy and a shortened copy. It then signs them in the pre-hashed
 * and legacy forms. The data functions build bad inputs by editing text lines, some through
 * helpers that decode a base64 line, change its bytes and re-encode it. Every failing row expects
 * a specific MinisignError and a message. The last tests parse key and signature separately to
 * check streaming reads and the key id text.
 */
#include "MinisignVerifier.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace mireva;

namespace {

// Reads a file and notes how much it was asked for at once.
class ReadCountingFile : public QIODevice {
public:
    // Wraps a QFile as a read-only device that records the sizes of the reads made through it.
    explicit ReadCountingFile(const QString& path)
        : m_file(path) {}
    // Opens the file first, then this device unbuffered, so each read reaches readData with the
    // caller's own requested size instead of being gathered by a QIODevice buffer.
    bool open() { return m_file.open(QIODevice::ReadOnly) && QIODevice::open(ReadOnly | Unbuffered); }
    // The largest maxSize any single read asked for.
    qint64 largestRead = 0;
    // Bytes actually delivered; a failed read returning -1 adds nothing.
    qint64 total = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        largestRead = std::max(largestRead, maxSize);
        const qint64 n = m_file.read(data, maxSize);
        total += std::max<qint64>(n, 0);
        return n;
    }
    // Writing always fails, because the device only ever reads.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
};

// Splits on '\n' only, so CRLF text keeps a trailing '\r' on each line. index must exist.
QByteArray lineOf(const QByteArray& text, int index) {
    return text.split('\n').at(index);
}

// Replaces one line and rejoins with '\n', keeping every other line, '\r' included, as it was.
QByteArray withLine(const QByteArray& text, int index, const QByteArray& line) {
    QList<QByteArray> lines = text.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

// Removes one line, so every line after it moves up one index.
QByteArray withoutLine(const QByteArray& text, int index) {
    QList<QByteArray> lines = text.split('\n');
    lines.removeAt(index);
    return lines.join('\n');
}

// Changes the decoded bytes of one base64 line.
QByteArray withDecodedLine(const QByteArray& text, int index,
                           const std::function<void(QByteArray&)>& change) {
    // The line stays valid base64 while its decoded bytes are wrong, so the check that fails is a
    // content check rather than decoding.
    QByteArray bytes = QByteArray::fromBase64(lineOf(text, index));
    change(bytes);
    return withLine(text, index, bytes.toBase64());
}

} // namespace

class TestMinisignVerifier : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The trusted comment given to minisign with -t, and expected back from every accepted
    // signature.
    const QByteArray m_comment = "timestamp:1767225600\tfile:mireva_0.2.0_amd64.deb";

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray contents(const QString& name) const {
        QFile file(path(name));
        // A missing or unreadable file gives an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes the bytes and checks that all of them were written.
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    void minisign(const QStringList& arguments) const {
        QProcess process;
        // Merged channels put minisign's error output into the failure message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStandardPaths::findExecutable(QStringLiteral("minisign")), arguments);
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAll().constData());
    }
    // key() returns the whole .pub file, and keyLine() only its second line, the base64 key.
    QByteArray key(const char* name) const { return contents(QString::fromLatin1(name) + ".pub"); }
    QByteArray keyLine(const char* name) const { return lineOf(key(name), 1); }
    QByteArray signature(const char* name) const { return contents(QString::fromLatin1(name) + ".minisig"); }

private slots:
    void initTestCase() {
        // Fails the whole case up front, because every key and signature here comes from the
        // minisign tool.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty(),
                 "minisign is not installed (scripts/setup installs it)");
        QVERIFY(m_dir.isValid());
        for (const QString& name : {QStringLiteral("update"), QStringLiteral("other")})
            minisign({"-G", "-W", "-p", path(name + ".pub"), "-s", path(name + ".key")});

        // Several hashing chunks, and a tail that fills none.
        QByteArray package(3 * 1024 * 1024 + 123, Qt::Uninitialized);
        // A fixed seed gives the same package bytes on every run. With reads of at most 64 KiB,
        // the 3 MiB + 123 byte package is 48 full chunks and a 123-byte tail.
        QRandomGenerator random(20260101);
        for (char& byte : package)
            byte = char(random.bounded(256));
        write(QStringLiteral("package.deb"), package);
        // An empty file, so both signature forms are also tested at zero length.
        write(QStringLiteral("empty.deb"), {});
        package[package.size() / 2] = char(package[package.size() / 2] ^ 0x01);
        // altered.deb has one bit flipped in its middle byte.
        write(QStringLiteral("altered.deb"), package);
        // short.deb is the altered bytes minus their last byte, so it differs from the package in
        // two places.
        write(QStringLiteral("short.deb"), package.first(package.size() - 1));

        const QString comment = QString::fromUtf8(m_comment);
        // Signs file with key's secret half into out.minisig. For legacy signatures it inserts
        // "-l" right after "-S".
        const auto sign = [&](const QString& file, const QString& key, const QString& out, bool legacy) {
            QStringList args{"-S", "-s",   path(key + ".key"), "-m", path(file), "-x", path(out + ".minisig"),
                             "-t", comment};
            if (legacy)
                args.insert(1, "-l");
            minisign(args);
        };
        // Five signatures: the package in both forms by the update key, the package by the other
        // key, and the empty file in both forms.
        sign("package.deb", "update", "prehashed", false);
        sign("package.deb", "update", "legacy", true);
        sign("package.deb", "other", "other", false);
        sign("empty.deb", "update", "empty-prehashed", false);
        sign("empty.deb", "update", "empty-legacy", true);
        QVERIFY(QByteArray::fromBase64(lineOf(signature("prehashed"), 1)).startsWith("ED"));
        QVERIFY(QByteArray::fromBase64(lineOf(signature("legacy"), 1)).startsWith("Ed"));
    }

    void acceptsGenuineSignatures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("key");
        // The key may be given either as the whole file or as its key line alone.
        QTest::newRow("pre-hashed, key file") << "package.deb" << signature("prehashed") << key("update");
        QTest::newRow("legacy, key line") << "package.deb" << signature("legacy") << keyLine("update");
        // The whole signature and key files encoded in base64 once more must also be accepted.
        QTest::newRow("as a manifest and the build carry them: base64 of the files")
            << "package.deb" << signature("prehashed").toBase64() << key("update").toBase64();
        QTest::newRow("legacy in base64")
            << "package.deb" << signature("legacy").toBase64() << key("update").toBase64();
        // Separate copies, because QByteArray::replace changes the array it is called on.
        QByteArray crlfSignature = signature("prehashed"), crlfKey = key("update");
        QTest::newRow("CRLF line ends")
            << "package.deb" << crlfSignature.replace("\n", "\r\n") << crlfKey.replace("\n", "\r\n");
        QTest::newRow("empty file, pre-hashed")
            << "empty.deb" << signature("empty-prehashed") << key("update");
        QTest::newRow("empty file, legacy") << "empty.deb" << signature("empty-legacy") << key("update");
    }
    void acceptsGenuineSignatures() {
        QFETCH(QString, file);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, key);
        const MinisignResult result = verifyMinisignFile(path(file), signature, key);
        // A failure prints the verifier's own message.
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(result.trustedComment, QString::fromUtf8(m_comment));
    }

    void rejectsWhatWasNotSigned_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<MinisignError>("error");
        const QByteArray prehashed = signature("prehashed"), legacy = signature("legacy"),
                         update = key("update");
        // Returns a change that flips bit 0 of the byte at the given index.
        const auto flipFirstBit = [](int at) {
            return [at](QByteArray& b) {
                b[at] = char(b[at] ^ 0x01);
            };
        };

        QTest::newRow("trusted comment altered")
            << "package.deb" << withLine(prehashed, 2, "trusted comment: timestamp:1767225600\tfile:evil.deb")
            << update << MinisignError::TrustedCommentMismatch;
        QTest::newRow("trusted comment altered, legacy")
            << "package.deb" << withLine(legacy, 2, "trusted comment: ") << update
            << MinisignError::TrustedCommentMismatch;
        // Byte 17 of the decoded global signature is flipped. Because the global signature covers
        // the trusted comment, the failure is reported as a comment mismatch.
        QTest::newRow("global signature altered")
            << "package.deb" << withDecodedLine(prehashed, 3, flipFirstBit(17)) << update
            << MinisignError::TrustedCommentMismatch;
        QTest::newRow("file signature altered")
            << "package.deb" << withDecodedLine(prehashed, 1, flipFirstBit(40)) << update
            << MinisignError::ContentMismatch;
        // Changing byte 1 to 'd' turns "ED" into "Ed", so the file is checked the legacy way. The
        // signature does not match that, which gives ContentMismatch rather than an unsupported
        // algorithm.
        QTest::newRow("pre-hashed signature read as legacy")
            << "package.deb" << withDecodedLine(prehashed, 1, [](QByteArray& b) { b[1] = 'd'; }) << update
            << MinisignError::ContentMismatch;
        // The other key's id differs from the signature's, so the key is refused as not matching.
        QTest::newRow("signed by another key")
            << "package.deb" << signature("other") << update << MinisignError::KeyMismatch;
        // The id alone proves nothing: another key under the update key's id.
        const QByteArray impostor = withDecodedLine(key("other"), 1, [&](QByteArray& b) {
            // Bytes 2 to 9 of the decoded key line are the key id. The other key now carries the
            // update key's id, passes the id check, and fails on the content.
            b.replace(2, 8, QByteArray::fromBase64(keyLine("update")).mid(2, 8));
        });
        QTest::newRow("another key under the same id")
            << "package.deb" << prehashed << impostor << MinisignError::ContentMismatch;
        // One flipped bit is enough to fail, in both signature forms.
        QTest::newRow("one bit of the package altered")
            << "altered.deb" << prehashed << update << MinisignError::ContentMismatch;
        QTest::newRow("one bit of the package altered, legacy")
            << "altered.deb" << legacy << update << MinisignError::ContentMismatch;
        QTest::newRow("package cut short")
            << "short.deb" << prehashed << update << MinisignError::ContentMismatch;
        // A file that cannot be opened is reported as Unreadable.
        QTest::newRow("package missing") << "missing.deb" << prehashed << update << MinisignError::Unreadable;
    }
    void rejectsWhatWasNotSigned() {
        QFETCH(QString, file);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, key);
        QFETCH(MinisignError, error);
        const MinisignResult result = verifyMinisignFile(path(file), signature, key);
        QCOMPARE(result.error, error);
        QVERIFY(!result.ok());
        QVERIFY(!result.message.isEmpty());
        // A failed check never hands back a trusted comment.
        QVERIFY(result.trustedComment.isEmpty());
    }

    void rejectsMalformedInput_data() {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<MinisignError>("error");
        const QByteArray sig = signature("prehashed"), update = key("update");
        QTest::newRow("no key") << sig << QByteArray() << MinisignError::NoPublicKey;
        // Blank text counts the same as no key at all.
        QTest::newRow("blank key") << sig << QByteArray(" \n") << MinisignError::NoPublicKey;
        QTest::newRow("key not base64")
            << sig << QByteArray("not a key!") << MinisignError::MalformedPublicKey;
        // The decoded key line is one byte short, but still valid base64.
        QTest::newRow("key too short")
            << sig << QByteArray::fromBase64(keyLine("update")).chopped(1).toBase64()
            << MinisignError::MalformedPublicKey;
        // Changing the second algorithm byte of the key gives a malformed key, not an unsupported
        // algorithm.
        QTest::newRow("key of another algorithm")
            << sig << withDecodedLine(update, 1, [](QByteArray& b) { b[1] = 'x'; })
            << MinisignError::MalformedPublicKey;
        // Only the untrusted comment line is left, so there is no key line.
        QTest::newRow("key file without its key line")
            << sig << lineOf(update, 0) << MinisignError::MalformedPublicKey;
        QTest::newRow("no signature") << QByteArray() << update << MinisignError::MalformedSignature;
        QTest::newRow("signature not base64")
            << QByteArray("garbage") << update << MinisignError::MalformedSignature;
        QTest::newRow("untrusted comment missing")
            << withoutLine(sig, 0) << update << MinisignError::MalformedSignature;
        QTest::newRow("global signature missing")
            << withoutLine(sig, 3) << update << MinisignError::MalformedSignature;
        QTest::newRow("signature line too short") << withDecodedLine(sig, 1, [](QByteArray& b) { b.chop(1); })
                                                  << update << MinisignError::MalformedSignature;
        // '*' is outside the base64 alphabet.
        QTest::newRow("signature line not base64")
            << withLine(sig, 1, "RUS*") << update << MinisignError::MalformedSignature;
        // An unknown pair of algorithm bytes is reported separately from a malformed signature.
        QTest::newRow("unknown algorithm")
            << withDecodedLine(sig, 1, [](QByteArray& b) { b.replace(0, 2, "Xy"); }) << update
            << MinisignError::UnsupportedAlgorithm;
        // The same comment text, but without the "trusted " part of its label.
        QTest::newRow("trusted comment without its label")
            << withLine(sig, 2, "comment: " + m_comment) << update << MinisignError::MalformedSignature;
        QTest::newRow("global signature too short")
            << withDecodedLine(sig, 3, [](QByteArray& b) { b.chop(1); }) << update
            << MinisignError::MalformedSignature;
    }
    void rejectsMalformedInput() {
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, key);
        QFETCH(MinisignError, error);
        // Every row uses the genuine package, so each error comes from the form of the inputs
        // alone.
        const MinisignResult result = verifyMinisignFile(path(QStringLiteral("package.deb")), signature, key);
        QCOMPARE(result.error, error);
        QVERIFY(!result.message.isEmpty());
    }

    void preHashedSignatureStreamsTheFile() {
        // Parses key and signature by themselves; either result tests false when parsing fails.
        const auto key = MinisignVerifier::parsePublicKey(this->key("update"));
        const auto signature = MinisignVerifier::parseSignature(this->signature("prehashed"));
        QVERIFY(key && signature);
        ReadCountingFile file(path(QStringLiteral("package.deb")));
        QVERIFY(file.open());
        // Verifies against the unbuffered counting device instead of a path, so the test sees
        // every read.
        const MinisignResult result = MinisignVerifier(*key).verify(file, *signature);
        QVERIFY2(result.ok(), qPrintable(result.message));
        // Exactly 3,145,851 bytes were delivered, so the whole file was read once and nothing
        // more.
        QCOMPARE(file.total, 3 * 1024 * 1024 + 123);
        // No read asked for more than 64 KiB, so the file took at least 49 reads instead of being
        // loaded whole.
        QVERIFY(file.largestRead <= 64 * 1024);
    }

    void keyIdAsMinisignShowsIt() {
        const auto key = MinisignVerifier::parsePublicKey(this->key("update"));
        QVERIFY(key);
        // "untrusted comment: minisign public key E19344718B79BBA8"
        QCOMPARE(key->keyIdText().toLatin1(), lineOf(this->key("update"), 0).split(' ').last());
        // A leading zero digit, which minisign leaves out (one generated key in sixteen).
        MinisignPublicKey leadingZero;
        leadingZero.keyId = {0xA2, 0x0B, 0x49, 0xE5, 0x99, 0xDC, 0x78, 0x0C};
        QCOMPARE(leadingZero.keyIdText(), QStringLiteral("C78DC99E5490BA2"));
    }
};

QTEST_GUILESS_MAIN(TestMinisignVerifier)
#include "tst_minisignverifier.moc"
