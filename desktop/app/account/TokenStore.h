#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace mireva {

class Clock;

// The sign-in token: read, store, remove; absent means nobody is signed in. One store
// serves the whole process, so a token stored by one window is the one the other
// window's next call sends. The token is a secret: it never reaches a log.
//
// Reads come from memory; a change is kept at once in memory and then persisted by the
// subclass.
class TokenStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TokenStore() override = default;

    std::optional<QString> token() const { return m_token; }
    // An empty token counts as none.
    void setToken(const QString& token);
    void removeToken();

signals:
    void changed();

protected:
    // Initial value, read by the subclass from where it keeps the token.
    void load(std::optional<QString> token) { m_token = std::move(token); }
    virtual void persist(const std::optional<QString>& token) = 0;

private:
    void change(std::optional<QString> token);

    std::optional<QString> m_token;
};

// Kept in memory only: for tests, and for a run that must not keep a session.
class MemoryTokenStore final : public TokenStore {
    Q_OBJECT
public:
    explicit MemoryTokenStore(std::optional<QString> token = std::nullopt, QObject* parent = nullptr);

protected:
    void persist(const std::optional<QString>&) override {}
};

// Kept in a file that only the user may read or write (mode 0600), replaced whole at
// each change.
class FileTokenStore final : public TokenStore {
    Q_OBJECT
public:
    explicit FileTokenStore(QString path, QObject* parent = nullptr);

    QString path() const { return m_path; }
    // Reads the file; none when it is missing, empty or unreadable.
    static std::optional<QString> readFile(const QString& path);
    // Writes (or, for none, removes) the file. False and a warning on failure.
    static bool writeFile(const QString& path, const std::optional<QString>& token);

protected:
    void persist(const std::optional<QString>& token) override;

private:
    QString m_path;
};

// Kept in the system keychain (Secret Service, Windows Credential Store) under service
// "mireva", key "auth_token". Writes run one after another in the order made. Should the
// keychain refuse a write, the token moves to the user-only file from then on.
class KeychainTokenStore final : public TokenStore {
    Q_OBJECT
public:
    KeychainTokenStore(std::optional<QString> token, QString fallbackPath, QObject* parent = nullptr);
    ~KeychainTokenStore() override;

    // True while writes are still on their way to the keychain.
    bool isWriting() const { return !m_writes.empty(); }
    // Runs the event loop until every write made so far has reached the keychain (or
    // fallen back to the file). The destructor does the same, so that a sign-out right
    // before the program ends is not lost.
    void waitForWrites();

signals:
    void writesDone();

protected:
    void persist(const std::optional<QString>& token) override;

private:
    void startNextWrite();

    QString m_fallbackPath;
    bool m_useFile = false;
    std::deque<std::optional<QString>> m_writes;
};

inline constexpr QLatin1String KeychainService("mireva");

// One read of the token from the system keychain.
struct KeychainRead {
    enum class Result {
        Found,
        NotFound,   // the keychain answered: no token
        NoKeychain, // there is no keychain on this system
        Failed,     // the keychain is there but did not answer (locked, busy, an error): try again
    };
    Result result = Result::NotFound;
    QString token;
    QString error; // for the log, without the token
};
using KeychainReader = std::function<QCoro::Task<KeychainRead>()>;
// Reads the system keychain through QtKeychain.
QCoro::Task<KeychainRead> readSystemKeychain();

// Reads the keychain again after a failure, this many times, waiting this long between.
inline constexpr int KeychainReadAttempts = 3;
inline constexpr int KeychainRetryMs = 1000;

// The process's token store, chosen once at start:
// - MIREVA_TOKEN_STORE=file: the file "auth_token" in folder, outright (headless machines);
// - MIREVA_TOKEN_STORE=memory: memory only;
// - otherwise the system keychain, or, when there is no keychain, the file (with one
//   warning). A token left in the file by an earlier run without keychain moves into the
//   keychain. A keychain that fails to answer is asked again (waiting on clock); when it
//   never answers the run starts signed out with the keychain, not with the file.
QCoro::Task<std::unique_ptr<TokenStore>> openTokenStore(QString folder, Clock* clock,
                                                        KeychainReader read = readSystemKeychain);

} // namespace mireva
