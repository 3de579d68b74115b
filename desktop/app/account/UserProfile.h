#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace mireva {

// The signed-in user as the service returns it: an open record, kept whole, with
// accessors for the fields the program reads.
class UserProfile {
public:
    UserProfile() = default;
    explicit UserProfile(QJsonObject record)
        : m_record(std::move(record)) {}

    const QJsonObject& json() const { return m_record; }

    QJsonValue id() const { return m_record.value(QLatin1String("id")); }
    // The id as text ("42" for the number 42); none when missing.
    std::optional<QString> idText() const;
    QString phone() const { return m_record.value(QLatin1String("phone")).toString(); }
    QString nickname() const { return m_record.value(QLatin1String("nickname")).toString(); }
    // None when absent, null or empty.
    std::optional<QString> smsPhone() const;
    qint64 smsUsed() const { return m_record.value(QLatin1String("sms_used")).toInteger(); }
    // Absent counts as 0.
    qint64 smsQuota() const { return m_record.value(QLatin1String("sms_quota")).toInteger(); }

    // An account created through WeChat carries a "wx_" placeholder, not a phone number.
    bool hasPlaceholderPhone() const { return phone().startsWith(QLatin1String("wx_")); }
    // The phone that receives SMS reminders: sms_phone, else the account phone unless it
    // is a placeholder.
    std::optional<QString> reminderPhone() const;
    // The nickname's first character upper-cased; "U" for an empty nickname.
    QString avatarLetter() const;

    void set(QLatin1String field, const QJsonValue& value) { m_record.insert(field, value); }

    friend bool operator==(const UserProfile& a, const UserProfile& b) { return a.m_record == b.m_record; }

private:
    QJsonObject m_record;
};

} // namespace mireva
