/*
 * Parses minisign public keys and signatures from their text or base64 form and checks files
 * against them with libsodium's Ed25519 and BLAKE2b. parsePublicKey and parseSignature decode
 * fixed binary layouts into MinisignPublicKey and MinisignSignature, and report failures through
 * an optional MinisignResult. A verifier first compares key ids. It then reads the content,
 * hashing it in chunks for pre-hashed signatures and gathering or mapping it whole for legacy
 * ones. Finally it verifies the signature over the content and the global signature over the
 * signature plus the trusted comment. verifyMinisignFile chains these steps and returns the first
 * failure.
 */
#include "MinisignVerifier.h"

#include <QFile>
#include <QIODevice>
#include <QList>

#include <sodium.h>

#include <algorithm>

namespace mireva {

namespace {

constexpr QByteArrayView UntrustedCommentPrefix("untrusted comment:");
constexpr QByteArrayView TrustedCommentPrefix("trusted comment: ");
constexpr qint64 ChunkSize = 64 * 1024;

bool sodiumReady() {
    // sodium_init runs once per process under the thread-safe initialisation of a function-local
    // static; a negative return makes every verification fail with CryptoUnavailable.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

MinisignResult failure(MinisignError error, QString message) {
    return {error, std::move(message), {}};
}

// Callers may pass no result; the reason is then dropped.
void report(MinisignResult* out, MinisignError error, const QString& message) {
    if (out)
        *out = failure(error, message);
}

std::optional<QByteArray> fromBase64(QByteArrayView text) {
    // Any character outside base64 makes the whole decode fail rather than being skipped.
    auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// The lines of a text, without their LF or CRLF ends.
QList<QByteArrayView> linesOf(QByteArrayView text) {
    QList<QByteArrayView> lines;
    // A trailing newline adds no empty line, but a blank line inside the text does: "a\r\n\nb\n"
    // gives "a", "" and "b".
    while (!text.isEmpty()) {
        const qsizetype end = text.indexOf('\n');
        QByteArrayView line = end < 0 ? text : text.first(end);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
    }
    return lines;
}

// A minisign file given as itself or as the base64 of itself.
std::optional<QByteArray> minisignFileText(QByteArrayView text) {
    // Surrounding whitespace is dropped first, so a key or signature pasted with spaces or a final
    // newline is still recognised in either form.
    text = text.trimmed();
    if (text.startsWith(UntrustedCommentPrefix))
        return text.toByteArray();
    // Base64 counts only if it decodes to a text starting with the untrusted comment, so a bare
    // key line falls through to nullopt.
    if (const auto decoded = fromBase64(text); decoded && decoded->startsWith(UntrustedCommentPrefix))
        return decoded->trimmed();
    return std::nullopt;
}

template <size_t N> void copyBytes(std::array<unsigned char, N>& to, QByteArrayView from) {
    // Every call slices exactly N bytes out of data whose length was already checked.
    std::copy_n(reinterpret_cast<const unsigned char*>(from.data()), N, to.begin());
}

QString keyIdText(const std::array<unsigned char, 8>& id) {
    // minisign shows the id as a little-endian 64-bit number in hex, without leading zeros.
    quint64 value = 0;
    // Bytes are read last to first: an id of 01 02 followed by six zero bytes gives 0x0201 and
    // prints as "201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte)
        value = (value << 8) | *byte;
    return QString::number(value, 16).toUpper();
}

} // namespace

QString MinisignPublicKey::keyIdText() const {
    return mireva::keyIdText(keyId);
}

std::optional<MinisignPublicKey> MinisignVerifier::parsePublicKey(QByteArrayView text,
                                                                  MinisignResult* failure) {
    text = text.trimmed();
    if (text.isEmpty()) {
        report(failure, MinisignError::NoPublicKey, QStringLiteral("no update public key is configured"));
        return std::nullopt;
    }
    QByteArray keyLine = text.toByteArray();
    // A text that is not a key file, even as base64, is taken as the key line itself.
    if (const std::optional<QByteArray> file = minisignFileText(text)) {
        const QList<QByteArrayView> lines = linesOf(*file);
        if (lines.size() != 2) {
            report(failure, MinisignError::MalformedPublicKey,
                   QStringLiteral("a public key file has a comment line and a key line"));
            return std::nullopt;
        }
        keyLine = lines[1].trimmed().toByteArray();
    }
    const std::optional<QByteArray> key = fromBase64(keyLine);
    // 42 bytes: the two-byte algorithm "Ed", the eight-byte key id and the 32-byte Ed25519 key,
    // sliced out below.
    if (!key || key->size() != 42 || !key->startsWith("Ed")) {
        report(failure, MinisignError::MalformedPublicKey,
               QStringLiteral("the public key is not the base64 of an Ed25519 minisign key"));
        return std::nullopt;
    }
    MinisignPublicKey parsed;
    copyBytes(parsed.keyId, QByteArrayView(*key).sliced(2, 8));
    copyBytes(parsed.key, QByteArrayView(*key).sliced(10, 32));
    return parsed;
}

std::optional<MinisignSignature> MinisignVerifier::parseSignature(QByteArrayView text,
                                                                  MinisignResult* failure) {
    // Shared by the structural checks; an unknown algorithm reports its own error code instead.
    const auto malformed = [&](const QString& why) {
        report(failure, MinisignError::MalformedSignature, QStringLiteral("malformed signature: ") + why);
        return std::nullopt;
    };
    const std::optional<QByteArray> file = minisignFileText(text);
    if (!file)
        return malformed(QStringLiteral("neither a minisign signature file nor its base64"));
    const QList<QByteArrayView> lines = linesOf(*file);
    // The lines are the untrusted comment, the signature line, the trusted comment and the global
    // signature; the first is checked only for its prefix.
    if (lines.size() != 4)
        return malformed(QStringLiteral("%1 lines instead of 4").arg(lines.size()));

    const std::optional<QByteArray> signatureLine = fromBase64(lines[1].trimmed());
    // 74 bytes: the two-byte algorithm, the eight-byte key id and the 64-byte Ed25519 signature.
    if (!signatureLine || signatureLine->size() != 74)
        return malformed(QStringLiteral("the signature line is not 74 bytes of base64"));
    MinisignSignature parsed;
    if (signatureLine->startsWith("ED")) {
        parsed.algorithm = MinisignSignature::Algorithm::Prehashed;
    } else if (signatureLine->startsWith("Ed")) {
        parsed.algorithm = MinisignSignature::Algorithm::Legacy;
    } else {
        report(failure, MinisignError::UnsupportedAlgorithm,
               QStringLiteral("unsupported signature algorithm \"%1\"")
                   .arg(QString::fromLatin1(signatureLine->first(2).toHex())));
        return std::nullopt;
    }
    copyBytes(parsed.keyId, QByteArrayView(*signatureLine).sliced(2, 8));
    copyBytes(parsed.signature, QByteArrayView(*signatureLine).sliced(10, 64));

    if (!lines[2].startsWith(TrustedCommentPrefix))
        return malformed(QStringLiteral("the third line is not a trusted comment"));
    // The comment keeps everything after the prefix, trailing spaces included, because the global
    // signature covers those exact bytes.
    parsed.trustedComment = lines[2].sliced(TrustedCommentPrefix.size()).toByteArray();

    const std::optional<QByteArray> global = fromBase64(lines[3].trimmed());
    if (!global || global->size() != 64)
        return malformed(QStringLiteral("the global signature is not 64 bytes of base64"));
    copyBytes(parsed.globalSignature, *global);
    return parsed;
}

MinisignResult MinisignVerifier::checkKey(const MinisignSignature& signature) const {
    if (!sodiumReady())
        return failure(MinisignError::CryptoUnavailable,
                       QStringLiteral("libsodium could not be initialised"));
    // Comparing ids first gives a clear mismatch message before any signature work.
    if (signature.keyId != m_key.keyId)
        return failure(MinisignError::KeyMismatch,
                       QStringLiteral("signed with key %1, not with the update key %2")
                           .arg(keyIdText(signature.keyId), m_key.keyIdText()));
    return {};
}

MinisignResult MinisignVerifier::checkSignatures(const MinisignSignature& signature,
                                                 const unsigned char* message, size_t size) const {
    // message is the content itself for legacy signatures and its 64-byte BLAKE2b hash for
    // pre-hashed ones.
    if (crypto_sign_verify_detached(signature.signature.data(), message, size, m_key.key.data()) != 0)
        return failure(MinisignError::ContentMismatch,
                       QStringLiteral("the file does not match its signature"));
    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // bytes, with no separator.
    QByteArray global(reinterpret_cast<const char*>(signature.signature.data()),
                      qsizetype(signature.signature.size()));
    global += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(global.constData()),
                                    size_t(global.size()), m_key.key.data()) != 0)
        return failure(MinisignError::TrustedCommentMismatch,
                       QStringLiteral("the trusted comment does not match its signature"));
    // The trusted comment is handed out only after both signatures held.
    MinisignResult verified;
    verified.trustedComment = QString::fromUtf8(signature.trustedComment);
    return verified;
}

MinisignResult MinisignVerifier::verify(QIODevice& content, const MinisignSignature& signature) const {
    if (MinisignResult key = checkKey(signature); !key.ok())
        return key;
    const bool prehashed = signature.algorithm == MinisignSignature::Algorithm::Prehashed;
    crypto_generichash_state state;
    // Unkeyed BLAKE2b with its largest output of 64 bytes, the hash pre-hashed signatures are made
    // over.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray whole; // the legacy form signs the content itself
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = content.read(chunk.data(), ChunkSize);
        // A read error ends the check as Unreadable; a read of zero bytes ends the loop as the end
        // of the content.
        if (read < 0)
            return failure(MinisignError::Unreadable,
                           QStringLiteral("cannot read the file: ") + content.errorString());
        if (read == 0)
            break;
        if (prehashed)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                      static_cast<unsigned long long>(read));
        else
            whole.append(chunk.constData(), read);
    }
    if (!prehashed)
        return checkSignatures(signature, reinterpret_cast<const unsigned char*>(whole.constData()),
                               size_t(whole.size()));
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return checkSignatures(signature, hash.data(), hash.size());
}

MinisignResult MinisignVerifier::verifyFile(const QString& path, const MinisignSignature& signature) const {
    if (MinisignResult key = checkKey(signature); !key.ok())
        return key;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(MinisignError::Unreadable,
                       QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // An empty file cannot be mapped and a pre-hashed one is streamed anyway, so mapping is tried
    // only for non-empty legacy files.
    if (signature.algorithm == MinisignSignature::Algorithm::Legacy && file.size() > 0) {
        // The legacy form signs the whole file: look at it through a mapping rather than a copy.
        if (const uchar* mapped = file.map(0, file.size()))
            return checkSignatures(signature, mapped, size_t(file.size()));
    }
    // Reached for pre-hashed signatures, empty files and failed mappings; verify checks the key
    // again, which costs only a comparison.
    return verify(file, signature);
}

MinisignResult verifyMinisignFile(const QString& path, QByteArrayView signatureText,
                                  QByteArrayView publicKeyText) {
    MinisignResult result;
    // result receives the parse failure, so the first thing that went wrong is what is returned.
    const std::optional<MinisignPublicKey> key = MinisignVerifier::parsePublicKey(publicKeyText, &result);
    if (!key)
        return result;
    const std::optional<MinisignSignature> signature =
        MinisignVerifier::parseSignature(signatureText, &result);
    if (!signature)
        return result;
    return MinisignVerifier(*key).verifyFile(path, *signature);
}

} // namespace mireva
