/*
 * Stubs the session with state held in public fields the test sets directly. Each mutator updates
 * those fields and emits changed. The exception is fetchProfile, which only counts the call and
 * stores its callback until finishProfile runs it.
 */
#pragma once

#include "account/Session.h"

#include <functional>

namespace mireva {

// A session the test sets directly; the profile refresh waits until the test finishes it.
class FakeSession final : public Session {
    Q_OBJECT
public:
    using Session::Session;

    bool signedIn = false;
    std::optional<QString> user;
    std::optional<UserProfile> userProfile;
    bool modalOpen = false;
    QString prompt;
    int profileFetches = 0;
    int logouts = 0;
    std::function<void()> pendingProfile;

    void signIn(const QString& nickname) {
        signedIn = true;
        user = nickname;
        emit changed();
    }
    void finishProfile() {
        // The callback is cleared before it runs, so it can start a new fetch; when nothing is
        // pending, this does nothing.
        if (auto done = std::exchange(pendingProfile, nullptr))
            done();
    }

    bool isSignedIn() const override { return signedIn; }
    std::optional<QString> nickname() const override { return user; }
    std::optional<UserProfile> profile() const override { return userProfile; }
    bool isLoginModalOpen() const override { return modalOpen; }
    QString loginPromptMessage() const override { return prompt; }
    void setLoginPromptMessage(const QString& message) override {
        prompt = message;
        emit changed();
    }
    void openLoginModal() override {
        modalOpen = true;
        emit changed();
    }
    void closeLoginModal() override {
        modalOpen = false;
        emit changed();
    }
    void logout() override {
        ++logouts;
        signedIn = false;
        // userProfile is left as it was; only the sign-in state and nickname are cleared.
        user.reset();
        emit changed();
    }
    void fetchProfile(std::function<void()> done) override {
        ++profileFetches;
        // A second fetch made before finishProfile replaces the earlier callback, which then never
        // runs.
        pendingProfile = std::move(done);
    }
};

} // namespace mireva
