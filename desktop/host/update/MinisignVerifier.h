#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

class QIODevice;

namespace mireva {

// Why a minisign check failed.
enum class MinisignError {
    None,
    NoPublicKey, // no key configured
    MalformedPublicKey,
    MalformedSignature,
    UnsupportedAlgorithm,   // neither "Ed" (legacy) nor "ED" (pre-hashed)
    KeyMismatch,            // signed with another key
    Unreadable,             // the signed file cannot be read
    ContentMismatch,        // the file is not what was signed
    TrustedCommentMismatch, // the trusted comment (or its signature) was altered
    CryptoUnavailable,
};

struct MinisignResult {
    MinisignError error = MinisignError::None;
    QString message;        // why it failed, for the log
    QString trustedComment; // once verified

    bool ok() const { return error == MinisignError::None; }
};

// "Ed" | key id | Ed25519 public key.
struct MinisignPublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
    // The id as minisign prints it ("E19344718B79BBA8").
    QString keyIdText() const;
};

struct MinisignSignature {
    enum class Algorithm { Legacy, Prehashed }; // "Ed": of the file itself; "ED": of its BLAKE2b-512
    Algorithm algorithm = Algorithm::Prehashed;
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> signature{};
    QByteArray trustedComment;                       // the text after "trusted comment: "
    std::array<unsigned char, 64> globalSignature{}; // over signature || trustedComment
};

// Checks files against minisign signatures with libsodium.
class MinisignVerifier {
public:
    explicit MinisignVerifier(const MinisignPublicKey& key)
        : m_key(key) {}

    // The key as its base64 line ("RW..."), as the two-line key file, or as the base64 of that
    // file (how build settings and manifests carry it). failure, if given, says why not.
    static std::optional<MinisignPublicKey> parsePublicKey(QByteArrayView text,
                                                           MinisignResult* failure = nullptr);
    // The four-line signature file, or the base64 of it.
    static std::optional<MinisignSignature> parseSignature(QByteArrayView text,
                                                           MinisignResult* failure = nullptr);

    // Reads the content from its current position to the end. A pre-hashed signature is checked
    // while reading in small chunks; a legacy one needs the whole content in memory.
    MinisignResult verify(QIODevice& content, const MinisignSignature& signature) const;
    // As verify(); a legacy signature is checked over the file mapped into memory.
    MinisignResult verifyFile(const QString& path, const MinisignSignature& signature) const;

private:
    MinisignResult checkKey(const MinisignSignature& signature) const;
    MinisignResult checkSignatures(const MinisignSignature& signature, const unsigned char* message,
                                   size_t size) const;

    MinisignPublicKey m_key;
};

// The whole check from the texts as configured and delivered: the update key, the signature
// (file or base64) and the downloaded file.
MinisignResult verifyMinisignFile(const QString& path, QByteArrayView signatureText,
                                  QByteArrayView publicKeyText);

} // namespace mireva
