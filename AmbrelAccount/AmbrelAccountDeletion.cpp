// Account deletion: an authenticated DELETE, with at most one renewal of the
// token (before the first request when it is about to expire, else between a
// rejected request and its one retry).

#include "AmbrelAccount/AmbrelAccount.h"
#include "platform/net/Url.h"

namespace {

constexpr char kEnded[] =
    "Your sign-in on this device has ended. Sign out and sign in again, then choose Delete account.";
constexpr char kOffline[] = "No connection. Check your internet connection and try again.";

std::string noTokenSentence() {
  return "To delete this account, sign out and sign in again, then choose Delete account. You can also delete it at " +
         net::urlHost(AmbrelAccount::baseURL()).value_or("") + "/account/delete.";
}

std::optional<std::string> errorCode(const base::Dict& object) {
  auto it = object.find("error");
  // A code that is not text is treated like a missing one.
  if (it == object.end() || !it->second.string()) return std::nullopt;
  return *it->second.string();
}

}  // namespace

void AmbrelAccount::deleteAccount(Done done) {
  // Refusals up to here and just below answer false without ever setting busy, so they must not go
  // through finishDelete(), which would clear another operation's busy state.
  if (busy_ || !account_) return done(false);
  // One token is enough to go on: a refresh token alone leads to a renewal first.
  if (!account_->refreshToken && !account_->accessToken) {
    setDeleteError(noTokenSentence());
    return done(false);
  }
  setBusy(Busy::of(Busy::Kind::deleteAccount));
  setDeleteError(std::nullopt);
  // The token must outlive the next 60 seconds. One with 300 seconds left is sent as it is, one
  // with 45 left is renewed first, and a missing expiry becomes -1e300 and so counts as expired.
  if (account_->accessToken && account_->accessExpiresAt.value_or(-1e300) > AmbrelAccountInfo::referenceNow() + 60) {
    sendDelete(*account_->accessToken, false, std::move(done));
    return;
  }
  renewThenDelete(std::move(done));
}

void AmbrelAccount::renewThenDelete(Done done) {
  refreshAccessToken([this, done = std::move(done)](Renewal renewal) mutable {
    // Passing true marks the one renewal as spent, which stops sendDelete() from coming back here
    // after another rejection.
    if (renewal.token) return sendDelete(*renewal.token, true, std::move(done));
    // Neither token nor problem means the transfer itself failed, so this must be tested before
    // the problem is read.
    if (!renewal.problem) setDeleteError(kOffline);
    else if (renewal.problem->kind == SessionProblem::Kind::ended) setDeleteError(kEnded);
    else if (renewal.problem->kind == SessionProblem::Kind::missing) setDeleteError(noTokenSentence());
    else setDeleteError(message_for_httpCode(renewal.problem->code, renewal.problem->status));
    finishDelete(false, done);
  });
}

void AmbrelAccount::sendDelete(const std::string& token, bool renewed, Done done) {
  bearer("DELETE", "account", token,
         [this, renewed, done = std::move(done)](std::optional<ServerAnswer> answer) mutable {
           if (!answer) {
             setDeleteError(kOffline);
             return finishDelete(false, done);
           }
           const auto code = errorCode(answer->object);
           if (answer->status == 401) {
             // Busy stays set through the renewal and the retry. With renewed already true, a
             // second 401 falls to the ended message instead of looping.
             if (code == "invalid_token" && !renewed) return renewThenDelete(std::move(done));
             setDeleteError(kEnded);
             return finishDelete(false, done);
           }
           auto ok = answer->object.find("ok");
           // Status 200 alone does not prove the deletion; without a true "ok" the answer is
           // reported as an error and the local sign-in is not removed here.
           if (answer->status == 200 && ok != answer->object.end() && ok->second == base::Value(true)) {
             signOut();
             setStatus(Status::init_text_isError("Your account was deleted.", false));
             return finishDelete(true, done);
           }
           setDeleteError(message_for_httpCode(code, answer->status));
           finishDelete(false, done);
         });
}

void AmbrelAccount::finishDelete(bool result, const Done& done) {
  // Cleared before the callback, so that the callback can start another operation at once.
  setBusy(std::nullopt);
  done(result);
}
