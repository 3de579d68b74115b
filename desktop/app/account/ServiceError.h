#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace mireva {

// Why a service operation that the user started did not succeed: one message, in
// Chinese, shown to the user unchanged.
struct ServiceError {
    QString message;

    friend bool operator==(const ServiceError&, const ServiceError&) = default;
};

// The outcome of a user-started operation: a value or a ServiceError.
template <typename T> class ServiceResult {
public:
    ServiceResult() = default; // a default value; QCoro::waitFor needs one
    ServiceResult(T value)
        : m_value(std::move(value)) {}
    ServiceResult(ServiceError error)
        : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_value); }
    const ServiceError& error() const { return std::get<ServiceError>(m_value); }
    // The error's message, or an empty text on success.
    QString message() const { return ok() ? QString() : error().message; }

private:
    std::variant<T, ServiceError> m_value;
};

template <> class ServiceResult<void> {
public:
    ServiceResult() = default;
    ServiceResult(ServiceError error)
        : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const ServiceError& error() const { return *m_error; }
    QString message() const { return m_error ? m_error->message : QString(); }

private:
    std::optional<ServiceError> m_error;
};

// How an error answer becomes a message.
enum class ErrorRule {
    Account,    // 429: the rate-limit text; else the body's "message", else the default
    Message,    // the body's "message" when present and not empty, else the default
    ErrorField, // the body's "error" when present and not empty, else the default
    StatusOnly, // 429: the rate-limit text; else the default; the body is not read
};

namespace messages {
// Status 429 under the account rule.
inline const QString TooManyRequests = QStringLiteral("操作过于频繁，请等待15分钟后再试");
// A pre-sign-in request that could not be made at all.
inline const QString NetworkFailure = QStringLiteral("网络连接失败，请检查您的网络设置或稍后再试");
// An operation that needs a signed-in user found none.
inline const QString SignInFirst = QStringLiteral("请先登录");
} // namespace messages

// The message for an error answer (status outside 200-299) under rule.
QString errorMessage(ErrorRule rule, int status, const QByteArray& body, const QString& defaultMessage);

} // namespace mireva
