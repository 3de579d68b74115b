#include "UserProfile.h"

#include "core/Json.h"

namespace mireva {

std::optional<QString> UserProfile::idText() const {
    return json::valueText(id());
}

std::optional<QString> UserProfile::smsPhone() const {
    const QString phone = m_record.value(QLatin1String("sms_phone")).toString();
    if (phone.isEmpty())
        return std::nullopt;
    return phone;
}

std::optional<QString> UserProfile::reminderPhone() const {
    if (auto sms = smsPhone())
        return sms;
    if (phone().isEmpty() || hasPlaceholderPhone())
        return std::nullopt;
    return phone();
}

QString UserProfile::avatarLetter() const {
    const QString name = nickname();
    if (name.isEmpty())
        return QStringLiteral("U");
    // One character as the user sees it: keep a surrogate pair together.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

} // namespace mireva
