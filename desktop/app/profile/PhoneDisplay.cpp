/*
 * Masks phone numbers for display and builds the profile's SMS reminder line, with a fixed text
 * when the profile or its reminder phone is absent.
 */
#include "PhoneDisplay.h"

#include <QRegularExpression>

namespace mireva {

QString maskPhone(const QString& phone) {
    static const QRegularExpression run(QStringLiteral("([0-9]{3})[0-9]{4}([0-9]{4})"));
    const QRegularExpressionMatch match = run.match(phone);
    if (!match.hasMatch())
        return phone;
    QString masked = phone;
    // Only the matched run is replaced: 12345678901 becomes 123****8901.
    masked.replace(match.capturedStart(), match.capturedLength(),
                   match.captured(1) + QStringLiteral("****") + match.captured(2));
    return masked;
}

QString maskedSmsPhoneText(const std::optional<UserProfile>& user) {
    const std::optional<QString> phone = user ? user->reminderPhone() : std::nullopt;
    return phone ? maskPhone(*phone) : QStringLiteral("未绑定手机号");
}

} // namespace mireva
