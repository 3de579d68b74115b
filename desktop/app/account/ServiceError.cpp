#include "ServiceError.h"

#include "core/Json.h"

namespace mireva {

namespace {
// A text field of a JSON object body; none when the body is not such an object or the
// field is missing, not text, or empty.
std::optional<QString> bodyText(const QByteArray& body, QLatin1String field) {
    const std::optional<QJsonObject> object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(field);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}
} // namespace

QString errorMessage(ErrorRule rule, int status, const QByteArray& body, const QString& defaultMessage) {
    switch (rule) {
    case ErrorRule::Account:
        if (status == 429)
            return messages::TooManyRequests;
        return bodyText(body, QLatin1String("message")).value_or(defaultMessage);
    case ErrorRule::Message:
        return bodyText(body, QLatin1String("message")).value_or(defaultMessage);
    case ErrorRule::ErrorField:
        return bodyText(body, QLatin1String("error")).value_or(defaultMessage);
    case ErrorRule::StatusOnly:
        return status == 429 ? messages::TooManyRequests : defaultMessage;
    }
    return defaultMessage;
}

} // namespace mireva
