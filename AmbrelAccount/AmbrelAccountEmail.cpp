// Email code sign-in, the news sign-up, and storing a sign-in the server answered with.

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelText.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr char kOffline[] = "No connection. Check your internet connection and try again.";

// The pointer refers into the given object and is valid only as long as that object is. Null
// stands for a missing member and for one that is not text.
const std::string* textMember(const base::Dict& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : it->second.string();
}

// Both signs are required: an answer with status 200 but no true "ok" goes to
// failWithServerAnswer().
bool succeeded(const AmbrelAccount::ServerAnswer& answer) {
  auto it = answer.object.find("ok");
  return answer.status == 200 && it != answer.object.end() && it->second == base::Value(true);
}

}  // namespace

std::optional<std::string> AmbrelAccount::validEmail(const std::string& address) {
  std::string trimmed = AmbrelText::trimmed(address);
  if (AmbrelText::characterCount(trimmed) > 2 && trimmed.find('@') != std::string::npos &&
      trimmed.find('.') != std::string::npos) {
    return trimmed;
  }
  setStatus(Status::init_text_isError("Please enter a valid email address.", true));
  return std::nullopt;
}

void AmbrelAccount::failWithServerAnswer(const ServerAnswer& answer) {
  // The code may be absent, in which case the message is chosen from the HTTP status alone.
  const std::string* code = textMember(answer.object, "error");
  setStatus(Status::init_text_isError(message_for_httpCode(code ? std::optional(*code) : std::nullopt, answer.status),
                                      true));
}

void AmbrelAccount::signUp_email(const std::string& address, std::function<void()> done) {
  const auto email = validEmail(address);
  if (!email || busy_) return;
  setBusy(Busy::of(Busy::Kind::email));
  setStatus(std::nullopt);
  base::Dict body = identity();
  body["email"] = *email;
  // One call supplies both values. The at() lookups throw if a key is missing, so device() has to
  // provide "locale" and "timezone" whatever else it holds.
  const base::Dict here = device();
  body["locale"] = here.at("locale");
  body["timezone"] = here.at("timezone");
  post("subscribe", body, {}, [this, done = std::move(done)](std::optional<ServerAnswer> answer) {
    if (!answer) {
      setStatus(Status::init_text_isError(kOffline, true));
    } else if (succeeded(*answer)) {
      setSignedUpWithoutAccount(true);
      // The setter changes only the value in memory; this line makes it last, and the constructor
      // reads it back on the next start.
      context_.defaults->set(signedUpKey, true);
      std::optional<std::string> confirm;
      if (config_ && config_->text) confirm = serverText(config_->text->confirm);
      setStatus(Status::init_text_isError(
          confirm.value_or("Almost done: open the email we just sent you and confirm your address."), false));
    } else {
      failWithServerAnswer(*answer);
    }
    // The outcome is published before busy ends, and busy ends before the callback, which may
    // therefore start the next operation.
    setBusy(std::nullopt);
    if (done) done();
  });
}

void AmbrelAccount::startEmailSignIn_email(const std::string& address, Done done) {
  const auto email = validEmail(address);
  if (!email || busy_) {
    done(false);
    return;
  }
  setBusy(Busy::of(Busy::Kind::codeStart));
  // Removes the message of an earlier attempt, so that it does not stand beside the running one.
  setStatus(std::nullopt);
  post("account/signin/email/start", {{"email", *email}, {"device", device()}}, {},
       [this, done = std::move(done)](std::optional<ServerAnswer> answer) {
         bool ok = false;
         if (!answer) setStatus(Status::init_text_isError(kOffline, true));
         else if (succeeded(*answer)) ok = true;
         else failWithServerAnswer(*answer);
         setBusy(std::nullopt);
         done(ok);
       });
}

void AmbrelAccount::verifyEmailSignIn_email_code(const std::string& address, const std::string& code, Done done) {
  const auto email = validEmail(address);
  if (!email) {
    done(false);
    return;
  }
  // Only ASCII digits count: pasted codes bring blanks and dashes, and other
  // scripts' digits are not what the server sent.
  std::string digits;
  // "123 456" and "123-456" both become "123456", while "12-34" leaves four digits and is refused
  // below without a request.
  for (const char c : code) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() != 6) {
    setStatus(Status::init_text_isError("Please enter the 6-digit code from the email.", true));
    done(false);
    return;
  }
  if (busy_) {
    done(false);
    return;
  }
  // Everything that can be refused locally has been by now; from here on the completion is what
  // clears busy.
  setBusy(Busy::of(Busy::Kind::codeVerify));
  setStatus(std::nullopt);
  post("account/signin/email/verify", {{"email", *email}, {"code", digits}, {"device", device()}}, {},
       [this, done = std::move(done)](std::optional<ServerAnswer> answer) {
         bool ok = false;
         if (!answer) setStatus(Status::init_text_isError(kOffline, true));
         else if (succeeded(*answer)) ok = finishSignIn(answer->object, "email");
         else failWithServerAnswer(*answer);
         setBusy(std::nullopt);
         done(ok);
       });
}

bool AmbrelAccount::finishSignIn(const base::Dict& answer, const std::string& method) {
  const std::string* manageUrl = textMember(answer, "manageUrl");
  const base::Value* accountValue = answer.count("account") ? &answer.at("account") : nullptr;
  const base::Dict* accountObject = accountValue ? accountValue->dict() : nullptr;
  const std::string* id = accountObject ? textMember(*accountObject, "id") : nullptr;
  // Both values are needed for an account; an account object without an "id" takes this path too.
  // The result is true although account() is unchanged, so a caller that needs a signed-in user
  // must ask isSignedIn().
  if (!manageUrl || !id) {
    // A success without an account: the address was signed up for news only.
    setSignedUpWithoutAccount(true);
    context_.defaults->set(signedUpKey, true);
    setStatus(Status::init_text_isError("You are signed up. Thank you!", false));
    return true;
  }
  AmbrelAccountInfo record;
  record.id = *id;
  const auto text = [&](const char* key) {
    // A missing name or email becomes an empty text rather than a failure; only the id and the
    // manage address are essential.
    const std::string* value = textMember(*accountObject, key);
    return value ? *value : std::string();
  };
  record.name = text("name");
  record.email = text("email");
  const std::string* ownMethod = textMember(*accountObject, "method");
  // The method named by the server wins over the one the caller used.
  record.method = ownMethod ? *ownMethod : method;
  record.manageUrl = *manageUrl;
  // Without a session object the record is kept without tokens, and deleteAccount() will then ask
  // the user to sign in again.
  if (auto it = answer.find("session"); it != answer.end() && it->second.dict()) {
    apply_session_to(*it->second.dict(), record);
  }
  record.deviceId = ownDeviceId();
  // Saving comes before publishing. Otherwise a failed write would show a signed-in user whom the
  // next reloadSharedAccount() would not find in the store.
  if (!writeKeychain(record)) {
    setStatus(Status::init_text_isError("Your account could not be saved on this device. Please try again.", true));
    return false;
  }
  // The name is preferred, then the email; with both empty the message names nobody.
  const std::string display = record.name.empty() ? record.email : record.name;
  setAccount(record);
  setStatus(Status::init_text_isError(display.empty() ? "You are signed in." : "You are signed in as " + display + ".",
                                      false));
  return true;
}
