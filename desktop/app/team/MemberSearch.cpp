/*
 * Filters members by a plain substring of the name or the phone, keeping their order; a member
 * without a phone can match only by name.
 */
#include "MemberSearch.h"

namespace mireva {

QList<TeamMember> searchMembers(const QList<TeamMember>& members, const QString& text) {
    if (text.isEmpty())
        return members;
    QList<TeamMember> kept;
    for (const TeamMember& member : members) {
        if (member.name.contains(text, Qt::CaseSensitive) ||
            (member.phone && member.phone->contains(text, Qt::CaseSensitive)))
            kept.append(member);
    }
    return kept;
}

} // namespace mireva
