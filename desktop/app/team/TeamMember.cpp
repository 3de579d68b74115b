/*
 * Builds TeamMember values from the service's JSON and renders ids as text, so numeric and text
 * ids compare alike.
 */
#include "TeamMember.h"

namespace mireva {

QString memberIdText(const QJsonValue& id) {
    if (id.isString())
        return id.toString();
    if (id.isDouble()) {
        const double value = id.toDouble();
        const qint64 whole = id.toInteger();
        // An integral number prints without a fraction, so 42.0 gives "42"; for 2.5 toInteger
        // gives 0, which does not match, so 'g' with 17 digits gives "2.5".
        if (static_cast<double>(whole) == value)
            return QString::number(whole);
        return QString::number(value, 'g', 17);
    }
    return {};
}

QString TeamMember::idText() const {
    return memberIdText(id);
}

TeamMember TeamMember::fromJson(const QJsonObject& object) {
    TeamMember member;
    member.id = object.value(QLatin1String("id"));
    member.name = object.value(QLatin1String("name")).toString();
    // The phone is set only when it is a string; a missing, null or numeric phone leaves it empty.
    if (const QJsonValue phone = object.value(QLatin1String("phone")); phone.isString())
        member.phone = phone.toString();
    member.avatar = object.value(QLatin1String("avatar")).toString();
    return member;
}

} // namespace mireva
