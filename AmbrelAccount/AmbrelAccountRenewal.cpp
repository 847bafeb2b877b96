// Token renewal: one program of the maker renews at a time, under the shared
// lock; the others pick up its result from the stored sign-in.

#include <cmath>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelRefreshLock.h"
#include "platform/base/MainQueue.h"

namespace {

// Exchanges the refresh token for a new pair of tokens while holding a lock shared between
// programs. The caller's current access token is noted first, then the lock is awaited, and only
// then is the stored record read again, because another program may have renewed or signed out in
// the meantime. The outcome travels as a Renewal: a token, a problem, or neither when the server
// gave no answer. The launch check uses the same path and signs out only if the session has really
// ended.
const std::string* textMember(const base::Dict& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : it->second.string();
}

}  // namespace

void AmbrelAccount::refreshAccessToken(std::function<void(Renewal)> done) {
  // Taken before the wait: renewWithLock compares it with the stored token to see whether somebody
  // else renewed meanwhile.
  std::optional<std::string> remembered = account_ ? account_->accessToken : std::nullopt;
  const std::string folder =
      context_.refreshLockFolder.empty() ? AmbrelRefreshLock::standardFolder() : context_.refreshLockFolder;
  auto lock = std::make_shared<AmbrelRefreshLock>(folder);
  std::weak_ptr<bool> alive = alive_;
  AmbrelRefreshLock::acquire(lock, context_.refreshLockPause,
                             [this, alive, lock, remembered = std::move(remembered),
                              done = std::move(done)](AmbrelRefreshLock::Outcome outcome) mutable {
                               if (!alive.lock()) return;
                               // A timeout is reported as a failure without code or status, not as
                               // an ended session, so the account stays. Every other outcome goes
                               // on to renew.
                               if (outcome == AmbrelRefreshLock::Outcome::timedOut) {
                                 done({std::nullopt, SessionProblem::failed(std::nullopt, 0)});
                                 return;
                               }
                               // The lock goes with the last copy of this completion, on every way out.
                               renewWithLock(std::move(remembered), [lock, done = std::move(done)](Renewal r) {
                                 // Released before done runs, so that whatever the caller starts
                                 // next does not wait for this lock.
                                 lock->release();
                                 done(std::move(r));
                               });
                             });
}

void AmbrelAccount::renewWithLock(std::optional<std::string> remembered, std::function<void(Renewal)> done) {
  std::optional<AmbrelAccountInfo> stored = readKeychain();
  // An account in memory with none in the store means the sign-in was removed elsewhere, so this
  // program lets go of its own as well.
  if (!stored && account_) {
    setAccount(std::nullopt);
    return done({std::nullopt, SessionProblem::ended()});
  }
  setAccount(stored);
  if (!stored || !stored->refreshToken) return done({std::nullopt, SessionProblem::missing()});
  const double now = AmbrelAccountInfo::referenceNow();
  // The stored token is taken over only if it differs from the remembered one and has more than 60
  // seconds left: with 600 left it is used, with 45 it is renewed. A missing expiry counts as
  // minus infinity and so leads to a renewal.
  if (stored->accessToken && (!remembered || *stored->accessToken != *remembered) &&
      stored->accessExpiresAt.value_or(-INFINITY) > now + 60) {
    // Another program renewed while this one waited.
    return done({stored->accessToken, std::nullopt});
  }
  base::Dict body = {{"refreshToken", *stored->refreshToken},
                     {"deviceId", stored->deviceId ? *stored->deviceId : ownDeviceId()}};
  post("account/session/refresh", body, versionHeaders(),
       [this, record = *stored, done = std::move(done)](std::optional<ServerAnswer> answer) mutable {
         if (!answer) return done({});
         if (answer->status == 401) return done({std::nullopt, SessionProblem::ended()});
         const base::Dict* session = nullptr;
         if (auto it = answer->object.find("session"); it != answer->object.end()) session = it->second.dict();
         const auto ok = answer->object.find("ok");
         const auto nonEmpty = [&](const char* key) {
           const std::string* text = session ? textMember(*session, key) : nullptr;
           return text && !text->empty();
         };
         // Empty tokens renew nothing: the old token is the one the caller found unusable.
         if (answer->status == 200 && ok != answer->object.end() && ok->second == base::Value(true) &&
             nonEmpty("accessToken") && nonEmpty("refreshToken")) {
           // The copy of the stored record receives the new tokens and keeps its other fields. It
           // is written while the lock is still held, so the next program to get the lock reads
           // the new pair.
           apply_session_to(*session, record);
           writeKeychain(record);
           setAccount(record);
           return done({record.accessToken.value_or(""), std::nullopt});
         }
         const std::string* code = textMember(answer->object, "error");
         done({std::nullopt,
               SessionProblem::failed(code ? std::optional(*code) : std::nullopt, answer->status)});
       });
}

// Runs its check at most once per object. A call without an account or refresh token does not use
// up that one chance, and a token with more than 60 seconds left needs no request.
void AmbrelAccount::sessionEndedAtLaunch(Done done) {
  if (sessionChecked_ || !account_ || !account_->refreshToken) return done(false);
  sessionChecked_ = true;
  if (account_->accessExpiresAt && *account_->accessExpiresAt > AmbrelAccountInfo::referenceNow() + 60) {
    return done(false);
  }
  refreshAccessToken([this, done = std::move(done)](Renewal renewal) {
    // Offline, a timeout or a server error leaves the user signed in; only an ended session signs
    // out.
    const bool ended = renewal.problem && renewal.problem->kind == SessionProblem::Kind::ended;
    if (ended) signOut();
    done(ended);
  });
}
