/*
 * Binds the account HTTP routes to an Accounts instance. Each handler reads fields from the JSON
 * body, the bearer token and the client address, calls one Accounts method, and answers with its
 * JSON or with a fixed {"success": true}. Routes acting for a signed-in user resolve the token
 * through authenticate before reading any body field, so a bad token ends the request first.
 * Errors thrown by Accounts or the field helpers leave the handlers uncaught. The lambdas hold
 * accounts by reference, so it must outlive the router.
 */
#include "accounts/Accounts.h"
#include "http/Fields.h"
#include "http/Router.h"

namespace mireva::service {

void addAccountRoutes(Router& router, Accounts& accounts) {
    // Builds one handler per purpose. The purpose is captured by value and accounts by reference,
    // so the three send-code routes differ only in the purpose they pass on, with the account left
    // at its default 0.
    auto sendCode = [&accounts](CodePurpose purpose) {
        return [&accounts, purpose](const Request& r) {
            accounts.sendCode(purpose, textField(r.jsonObject(), "phone"), r.clientAddress);
            return Response::json({{"success", true}});
        };
    };
    router.add("POST", "/auth/send-code", sendCode(CodePurpose::Register));
    router.add("POST", "/auth/send-login-code", sendCode(CodePurpose::Login));
    router.add("POST", "/auth/send-reset-code", sendCode(CodePurpose::Reset));

    router.add("POST", "/auth/register", [&accounts](const Request& r) {
        auto body = r.jsonObject();
        return Response::json(accounts.registerAccount(textField(body, "phone"), textField(body, "password"),
                                                       optionalTextField(body, "nickname"), textField(body, "code"),
                                                       r.clientAddress));
    });
    router.add("POST", "/auth/login", [&accounts](const Request& r) {
        auto body = r.jsonObject();
        return Response::json(
            accounts.loginWithPassword(textField(body, "phone"), textField(body, "password"), r.clientAddress));
    });
    router.add("POST", "/auth/login/sms", [&accounts](const Request& r) {
        auto body = r.jsonObject();
        return Response::json(
            accounts.loginWithCode(textField(body, "phone"), textField(body, "code"), r.clientAddress));
    });
    router.add("POST", "/auth/reset-password", [&accounts](const Request& r) {
        auto body = r.jsonObject();
        accounts.resetPassword(textField(body, "phone"), textField(body, "code"), textField(body, "newPassword"),
                               r.clientAddress);
        return Response::json({{"success", true}});
    });
    // signOut resolves the token itself, so a missing or expired token throws instead of answering
    // success.
    router.add("POST", "/auth/logout", [&accounts](const Request& r) {
        accounts.signOut(r.bearerToken());
        return Response::json({{"success", true}});
    });
    router.add("GET", "/auth/profile", [&accounts](const Request& r) {
        return Response::json(accounts.profile(accounts.authenticate(r.bearerToken())));
    });
    router.add("PUT", "/auth/nickname", [&accounts](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        return Response::json(accounts.setNickname(user, textField(r.jsonObject(), "nickname")));
    });
    // The code is stored under the signed-in user's id, so only that same user can later use it in
    // change-phone.
    router.add("POST", "/auth/send-new-phone-code", [&accounts](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        accounts.sendCode(CodePurpose::NewPhone, textField(r.jsonObject(), "newPhone"), r.clientAddress, user);
        return Response::json({{"success", true}});
    });
    // middleDigits is checked against the phone that currently receives reminders, which need not
    // be the account phone.
    router.add("PUT", "/auth/change-phone", [&accounts](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        auto body = r.jsonObject();
        return Response::json(accounts.changePhone(user, textField(body, "middleDigits"), textField(body, "newPhone"),
                                                   textField(body, "newCode"), r.clientAddress));
    });
}

} // namespace mireva::service
