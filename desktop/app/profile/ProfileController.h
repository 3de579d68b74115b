#pragma once

#include <QObject>

namespace mireva {

class AuthStore;
class ProfileCentre;

// Carries the profile centre's account changes to the account store and the answers
// back: the nickname, the code for a new SMS phone and the phone change itself.
class ProfileController : public QObject {
    Q_OBJECT
public:
    // Lives as long as centre; auth outlives both.
    ProfileController(ProfileCentre* centre, AuthStore* auth);
};

} // namespace mireva
