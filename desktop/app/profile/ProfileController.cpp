/*
 * Forwards the profile centre's three account requests to asynchronous auth-store calls and routes
 * each result's message back to the matching finish method. The controller is the centre's child,
 * so its connections go with it; each answer callback is attached with centre as its context.
 */
#include "ProfileController.h"

#include "ProfileCentre.h"
#include "account/AuthStore.h"

namespace mireva {

ProfileController::ProfileController(ProfileCentre* centre, AuthStore* auth)
    : QObject(centre) {
    connect(centre, &ProfileCentre::nicknameChangeRequested, this, [centre, auth](const QString& nickname) {
        QCoro::connect(auth->updateNickname(nickname), centre, [centre](const ServiceResult<void>& result) {
            // The home tab reads an empty message as success.
            centre->finishNickname(result.message());
        });
    });
    connect(centre, &ProfileCentre::phoneCodeRequested, this, [centre, auth](const QString& phone) {
        QCoro::connect(auth->sendNewPhoneCode(phone), centre, [centre](const ServiceResult<void>& result) {
            centre->finishPhoneCode(result.message());
        });
    });
    connect(centre, &ProfileCentre::phoneChangeRequested, this,
            [centre, auth](const QString& middle, const QString& phone, const QString& code) {
                QCoro::connect(auth->changePhone(middle, phone, code), centre,
                               [centre](const ServiceResult<void>& result) {
                                   centre->finishPhoneChange(result.message());
                               });
            });
}

} // namespace mireva
