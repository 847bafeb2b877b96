/*
 * Sends the user's support messages to a server and keeps a history of them with their state.
 * send() and retry() lead to submit(), which posts a report; its completion goes to resolve(),
 * which marks the message sent, schedules another submit(), or hands over to fail(). Messages are
 * tracked by id across these steps, because the history may change while a request is running.
 * In-flight ids, running tasks, pending resends and attempt counts are kept beside the history,
 * and observers are told when something changes.
 */
#include "support/AmbrelSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelAfter.h"
#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpSession.h"
#include "platform/net/Url.h"
#include "platform/secure/Crypto.h"

using nlohmann::json;

namespace {

constexpr char kClosedWhileSending[] = "Not sent: the app was closed while sending.";

// These are fragments without capitals or full stops, because resolve() sets them inside a
// sentence: "Not sent: network error (the request timed out)."
const char* describe(net::HttpError error) {
  switch (error) {
    case net::HttpError::Connect: return "could not connect to the server";
    case net::HttpError::Tls: return "the server's identity could not be verified";
    case net::HttpError::Timeout: return "the request timed out";
    case net::HttpError::TooLarge: return "the answer was too large";
    case net::HttpError::BadRequest: return "the request could not be made";
    default: return "the connection was lost";
  }
}

// The length in bytes of the UTF-8 sequence starting at `i` that is white space
// or a line break, or 0.
std::size_t spaceAt(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;                  // NEL, no-break space
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;                     // ogham space
  if (c == 0xE2 && byte(1) == 0x80 && (byte(2) <= 0x8A || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF))
    return 3;                                                                         // U+2000-200A, 2028, 2029, 202F
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;                     // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;                     // ideographic space
  return 0;
}

// The start of the UTF-8 sequence that ends just before `end`.
std::size_t sequenceStart(const std::string& s, std::size_t end) {
  // Steps back over continuation bytes (10xxxxxx) but covers four bytes at most, so malformed text
  // cannot drag it further. With a text of E3 80 80 and `end` 3 it moves from 2 to 0. `end` must
  // be greater than 0.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::optional<json> answerObject(const std::optional<std::string>& body) {
  if (!body || body->empty()) return std::nullopt;
  // With exceptions turned off, bad JSON yields a discarded value, which is not an object, so it
  // is turned away together with arrays and bare strings.
  json answer = json::parse(*body, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  return answer;
}

std::optional<std::string> textField(const std::optional<json>& answer, const char* key) {
  if (!answer) return std::nullopt;
  const auto it = answer->find(key);
  // A value of another type counts as absent: {"ticket": 42} gives no ticket.
  if (it == answer->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

AmbrelSupportContext AmbrelSupportContext::standard() {
  AmbrelSupportContext c;
  c.defaults = &base::UserDefaults::standard();
  c.http = std::make_shared<net::HttpSession>();
  c.account = &AmbrelAccount::shared();
  c.settings = &AmbrelSupportSettings::fromEnvironment;
  // Milliseconds since the epoch; send() rounds this into the message id.
  c.now = [] {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
  };
  c.after = &ambrelAfter;
  c.appVersion = AmbrelSettings::appVersion;
  c.buildVersion = AmbrelSettings::buildVersion;
  return c;
}

AmbrelSupport& AmbrelSupport::shared() {
  // Lives to the end of the process: answers may still be queued at exit.
  static AmbrelSupport* instance = new AmbrelSupport(AmbrelSupportContext::standard());
  return *instance;
}

AmbrelSupport::AmbrelSupport(AmbrelSupportContext context) : context_(std::move(context)) {
  const auto stored = context_.defaults->object(kHistoryKey);
  std::optional<std::vector<AmbrelSupportMessage>> history;
  if (stored && stored->data()) history = AmbrelSupportMessage::decodeHistory({stored->data()->begin(), stored->data()->end()});
  // With no stored history, or one that cannot be decoded, the list starts empty.
  if (!history) return;
  for (auto& m : *history) {
    // No request survives a restart, so a message stored as "sending" would wait for good. As
    // "failed" it can be retried. An error it already carries is kept.
    if (m.state != AmbrelSupportMessage::State::sending) continue;
    m.state = AmbrelSupportMessage::State::failed;
    if (!m.error) m.error = kClosedWhileSending;
  }
  messages_ = std::move(*history);
}

AmbrelSupport::~AmbrelSupport() { stop(); }

void AmbrelSupport::stop() {
  // The maps are moved out first, so a completion that runs inside cancel() cannot alter the one
  // being walked. Messages keep their "sending" state here; the constructor turns those it finds
  // in the stored history into failed ones at the next start.
  auto tasks = std::move(tasks_);
  auto resends = std::move(resends_);
  tasks_.clear();
  resends_.clear();
  for (auto& [id, task] : tasks) task->cancel();
  for (auto& [id, cancel] : resends) cancel();
  inFlight_.clear();
}

void AmbrelSupport::setIsPresented(bool value) {
  isPresented_ = value;
  changed();
}

AmbrelSupport::ObserverToken AmbrelSupport::addObserver(Observer observer) {
  observers_.emplace_back(nextObserver_, std::make_shared<Observer>(std::move(observer)));
  return nextObserver_++;
}

void AmbrelSupport::removeObserver(ObserverToken token) {
  std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void AmbrelSupport::changed() {
  // A copy: an observer may add or remove observers.
  const auto observers = observers_;
  // An observer removed during this round is still called once more, since the copy shares
  // ownership of it.
  for (const auto& [token, observer] : observers) (*observer)();
}

std::string AmbrelSupport::trimmed(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = sequenceStart(text, end);
    // The white space has to fill exactly the bytes up to `end`. For two spaces, "hi", a space and
    // a line feed, `begin` stops at 2 and `end` moves from 6 to 4, which leaves "hi".
    if (start < begin || spaceAt(text, start) != end - start) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string AmbrelSupport::plainServerText(const std::string& text) {
  // One line without control characters, so the server can neither break the
  // status line's layout nor fill the window.
  std::string line;
  std::size_t characters = 0;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t space = spaceAt(text, i);
    if (space || c < 0x20 || c == 0x7F) {
      // A blank is only remembered here and written before the next visible character. Runs
      // therefore shrink to one space, and leading and trailing ones vanish: a tab, "busy", a line
      // break, "now" and a space become "busy now".
      blank = !line.empty();
      i += space ? space : 1;
      continue;
    }
    // The lead byte gives the sequence length, so the limit counts characters rather than bytes
    // and the cut falls between them. The min() keeps a sequence broken off at the end of the text
    // from reaching past it.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    n = std::min(n, text.size() - i);
    if (characters + (blank ? 1 : 0) + 1 > maxServerText) return line + "\u2026";
    if (blank) {
      line += ' ';
      ++characters;
      blank = false;
    }
    line.append(text, i, n);
    ++characters;
    i += n;
  }
  return line;
}

std::optional<std::string> AmbrelSupport::cannotSendReason() const { return context_.settings().cannotSendReason(); }

// Leaves the device id unset, since deviceId() may have to write to the defaults; submit() adds it
// when a report really goes out.
AmbrelSupportReport AmbrelSupport::report() const {
  AmbrelSupportReport r;
  r.version = AmbrelSupportReport::versionOf(context_.appVersion, context_.buildVersion);
  r.os = AmbrelSupportReport::runningOs();
  r.deviceModel = AmbrelSupportReport::machineModel();
  r.platform = AmbrelAccount::platform();
  r.channel = AmbrelAccount::channel();
  if (context_.account && context_.account->account() && !context_.account->account()->email.empty())
    r.accountEmail = context_.account->account()->email;
  return r;
}

// Made on first need and then stored, so later reports carry the same id. The dashes go and
// letters become lower case: "AB-12" would turn into "ab12".
std::string AmbrelSupport::deviceId() {
  const std::string stored = context_.defaults->string(kDeviceIdKey);
  if (!stored.empty()) return stored;
  std::string made;
  for (char c : secure::makeUuid())
    if (c != '-') made += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  context_.defaults->set(kDeviceIdKey, made);
  return made;
}

// The pointer goes into messages_ and holds only until that vector changes. It is null once
// clear() or the history limit has removed the message, so callers check it.
AmbrelSupportMessage* AmbrelSupport::find(double id) {
  for (auto& m : messages_)
    if (m.id == id) return &m;
  return nullptr;
}

// True means the message was taken into the history, not that it was delivered: submit() may
// already have marked it failed.
bool AmbrelSupport::send(const std::string& text) {
  const std::string message = trimmed(text);
  if (message.empty()) return false;
  double id = std::round(context_.now());
  // Two sends in one millisecond, or a clock set back, still give a later id.
  if (!messages_.empty() && messages_.back().id >= id) id = messages_.back().id + 1;
  messages_.push_back({id, message, AmbrelSupportMessage::State::sending, std::nullopt, std::nullopt});
  if (messages_.size() > maxHistory)
    messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(messages_.size() - maxHistory));
  attempts_[id] = 0;
  // Saved before submitting, so a message is not lost if the app closes during the request.
  save();
  submit(id);
  changed();
  return true;
}

bool AmbrelSupport::canRetry(const AmbrelSupportMessage& message) const {
  return message.state == AmbrelSupportMessage::State::failed && !inFlight_.contains(message.id);
}

void AmbrelSupport::retry(const AmbrelSupportMessage& message) {
  if (!canRetry(message)) return;
  const double id = message.id;
  // A manual retry starts with a full set of automatic resends again.
  attempts_[id] = 0;
  if (auto* m = find(id)) {
    m->state = AmbrelSupportMessage::State::sending;
    m->error.reset();
  }
  submit(id);
  changed();
}

void AmbrelSupport::clear() {
  // Messages still being sent stay, so that the outcome of their request has an entry to land in.
  std::erase_if(messages_, [](const auto& m) { return m.state != AmbrelSupportMessage::State::sending; });
  save();
  changed();
}

void AmbrelSupport::save() {
  const auto data = AmbrelSupportMessage::encodeHistory(messages_);
  // If encoding fails, the history stored earlier is left as it was.
  if (!data) return;
  context_.defaults->set(kHistoryKey, base::Data(data->begin(), data->end()));
}

void AmbrelSupport::submit(double id) {
  resends_.erase(id);
  const AmbrelSupportMessage* message = find(id);
  // A timed resend can arrive after its message has left the history, and an id that is already in
  // flight must not be posted twice.
  if (!message || inFlight_.contains(id)) return;
  const AmbrelSupportSettings settings = context_.settings();
  // A message that cannot go out says so at once instead of staying "sending".
  if (const auto reason = settings.cannotSendReason()) return fail(id, *reason);
  AmbrelSupportReport report = this->report();
  report.deviceId = deviceId();
  const auto body = report.body(*message);
  if (!body) return fail(id, "Not sent: the message could not be written as a report.");

  net::HttpRequest request;
  request.method = "POST";
  request.url = net::appendUrlPath(settings.endpoint, "report");
  for (auto& [name, value] : report.headers(*settings.ingestKey)) request.headers.set(name, value);
  request.body = *body;
  request.idleTimeout = timeout;
  request.totalTimeout = timeout;
  request.maxResponseBytes = 64 * 1024;
  inFlight_.insert(id);
  // The completion may run after this object is gone. The weak pointer tells, so it has to be
  // checked before anything reached through `this`.
  std::weak_ptr<bool> alive = alive_;
  tasks_[id] = context_.http->send(std::move(request), [this, alive, id](net::HttpResult result) {
    // Cancelled at the end of the run: the message stays as it is.
    if (!alive.lock() || result.error == net::HttpError::Cancelled) return;
    tasks_.erase(id);
    // A redirect that carries a status counts as an answer from the server: a 302 is not retried
    // and ends as "the server answered HTTP 302". Other transport errors are passed on as text
    // with status 0.
    if (result.error == net::HttpError::Redirect && result.status != 0) return resolve(id, result.status, {}, {});
    if (!result.ok()) return resolve(id, 0, {}, std::string(describe(result.error)));
    resolve(id, result.status, std::move(result.body), {});
  });
}

void AmbrelSupport::resolve(double id, int status, const std::optional<std::string>& body,
                            const std::optional<std::string>& error) {
  // Released first, so that a later submit() or canRetry() finds the id free again.
  inFlight_.erase(id);
  const auto answer = answerObject(body);
  if (!error && status >= 200 && status <= 299) {
    attempts_.erase(id);
    if (auto* m = find(id)) {
      m->state = AmbrelSupportMessage::State::sent;
      m->error.reset();
      m->ticket.reset();
      if (const auto ticket = textField(answer, "ticket")) m->ticket = plainServerText(*ticket);
    }
    save();
    return changed();
  }
  // Network errors, 5xx and 429 may pass with time, so they are tried again. Others, such as 404
  // or 413, would meet the same answer and fail at once.
  const bool transient = error || status == 0 || status >= 500 || status == 429;
  const int n = attempts_.contains(id) ? attempts_[id] : 0;
  if (transient && n < maxAutoRetries) {
    attempts_[id] = n + 1;
    std::weak_ptr<bool> alive = alive_;
    // The wait doubles with each attempt, 5, 10, then 20 seconds for n of 0, 1 and 2, as far as
    // maxAutoRetries allows. The message stays "sending" meanwhile.
    resends_[id] = context_.after(std::chrono::seconds(5) * (1 << n), [this, alive, id] {
      if (alive.lock()) submit(id);
    });
    return changed();
  }
  std::string reason;
  if (error) {
    reason = "Not sent: network error (" + *error + ").";
  } else {
    if (status == 429) reason = "Not sent: too many messages in a short time, try again shortly.";
    else if (status == 413) reason = "Not sent: the message is too large.";
    else if (status != 0) reason = "Not sent: the server answered HTTP " + std::to_string(status) + ".";
    else reason = "Not sent: no answer from the server.";
    // The server's own words follow the fixed sentence, as in "Not sent: the message is too large.
    // (limit reached)".
    if (const auto text = textField(answer, "error")) {
      const std::string plain = plainServerText(*text);
      if (!plain.empty()) reason += " (" + plain + ")";
    }
  }
  fail(id, reason);
}

// Where failures from submit() and resolve() end. The id is not in flight at this point, so
// canRetry() accepts the message as soon as its state changes.
void AmbrelSupport::fail(double id, const std::string& reason) {
  attempts_.erase(id);
  if (auto* m = find(id)) {
    m->state = AmbrelSupportMessage::State::failed;
    m->error = reason;
  }
  save();
  changed();
}
