// The stored sign-in: the shared keychain item, its marker, the fallbacks and
// the migration of older copies into the shared item.

#include <unistd.h>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/secure/Crypto.h"
#include "platform/secure/PrivateFile.h"

namespace {

// Keeps the sign-in as one JSON record and decides which of its possible places holds it: the
// shared group first, then the program's own keychain groups, the file keychain and last a file in
// the data folder. Reading moves an older copy into the shared item unless a marker beside it
// shows that the shared place was already in use. Writing goes down a similar ladder, taking the
// next step only after a failure. Once the shared item has been read or written, copies elsewhere
// are deleted, so that no second record can disagree with it.
constexpr char kService[] = "Ambrel account";
constexpr char kDeviceIdKey[] = "AmbrelAccount.deviceId";

void logStatus(const char* what, secure::Status status) {
  AmbrelLog::write(AmbrelLog::Level::Error, std::string(what) + ": OSStatus " + std::to_string(status));
}

}  // namespace

secure::KeychainQuery AmbrelAccount::baseQuery() const { return {kService, "account", std::nullopt, false}; }

secure::KeychainQuery AmbrelAccount::sharedQuery_account(const std::string& name) const {
  return {kService, name, sharedGroup(), false};
}

secure::KeychainQuery AmbrelAccount::legacyQuery() const { return {kService, "account", std::nullopt, true}; }

// Data is present exactly when the status is success; the status lets callers tell a missing item
// from a failed read.
std::pair<secure::Status, std::optional<std::string>> AmbrelAccount::copyData(const secure::KeychainQuery& query) {
  secure::KeychainItem item;
  const secure::Status status = context_.keychain->copyOne(query, &item);
  if (status != secure::kSuccess) return {status, std::nullopt};
  return {status, std::move(item.data)};
}

// Lists the matches and removes them one by one by reference, since a query without a group can
// match the shared item too. File keychain items go whatever group they report; a failed listing
// removes nothing.
void AmbrelAccount::deleteExceptShared(const secure::KeychainQuery& query) {
  std::vector<secure::KeychainItem> items;
  if (context_.keychain->copyAll(query, &items) != secure::kSuccess) return;
  for (const auto& item : items) {
    if (!item.legacy && item.group == sharedGroup()) continue;
    context_.keychain->removeRef(item.ref);
  }
}

// A missing item is the normal case and is not logged. Any other failure is logged and also gives
// an empty list, so readAppOnlyCopy simply goes on to the file keychain.
std::vector<std::string> AmbrelAccount::appOnlyGroups() {
  std::vector<secure::KeychainItem> items;
  const secure::Status status = context_.keychain->copyAll(baseQuery(), &items);
  if (status == secure::kItemNotFound) return {};
  if (status != secure::kSuccess) {
    logStatus("Keychain read failed", status);
    return {};
  }
  std::vector<std::string> groups;
  for (const auto& item : items) {
    if (!item.group.empty() && item.group != sharedGroup()) groups.push_back(item.group);
  }
  return groups;
}

// The id is made once and saved, so later calls give the same one; an empty or malformed stored
// value is replaced. Signing out leaves it in place.
std::string AmbrelAccount::ownDeviceId() {
  const std::string stored = context_.defaults->string(kDeviceIdKey);
  if (secure::isUuid(stored)) return stored;
  const std::string made = secure::makeUuid();
  context_.defaults->set(kDeviceIdKey, made);
  return made;
}

// Only the marker's existence counts, its content is not looked at. The result is ignored, as the
// marker may already be there from an earlier write.
void AmbrelAccount::markShared() { context_.keychain->add(sharedQuery_account("shared"), "1"); }

std::optional<std::string> AmbrelAccount::containerFileURL() const {
  if (context_.dataFolder.empty()) return std::nullopt;
  return context_.dataFolder + "/AmbrelAccount/account.json";
}

bool AmbrelAccount::writeContainerFile(const std::string& data) {
  const auto path = containerFileURL();
  if (!path) return false;
  std::string error;
  // Cutting at the last slash turns /d/AmbrelAccount/account.json into /d/AmbrelAccount, which has
  // to exist before the file can be written.
  const std::string folder = path->substr(0, path->rfind('/'));
  if (!secure::makePrivateFolder(folder, &error) || !secure::writePrivateFileAtomically(*path, data, &error)) {
    AmbrelLog::write(AmbrelLog::Level::Error, "Account file write failed: " + error);
    return false;
  }
  AmbrelLog::write(AmbrelLog::Level::Default, "No keychain available to this build: account stored in the app container");
  return true;
}

void AmbrelAccount::deleteContainerFile() {
  if (const auto path = containerFileURL()) ::unlink(path->c_str());
}

// Returns the first copy that parses; a damaged one does not end the search. Each group is asked
// for by name because copyData yields a single item, which could otherwise be the shared one.
std::optional<AmbrelAccountInfo> AmbrelAccount::readAppOnlyCopy() {
  for (const std::string& group : appOnlyGroups()) {
    auto query = baseQuery();
    query.group = group;
    const auto [status, data] = copyData(query);
    if (data) {
      if (auto record = AmbrelAccountInfo::fromJSON(*data)) return record;
    }
  }
  const auto [status, data] = copyData(legacyQuery());
  if (status != secure::kSuccess && status != secure::kItemNotFound) logStatus("Keychain read (file keychain) failed", status);
  if (data) {
    if (auto record = AmbrelAccountInfo::fromJSON(*data)) return record;
  }
  const auto path = containerFileURL();
  if (!path) return std::nullopt;
  const auto contents = secure::readPrivateFile(*path);
  if (!contents) return std::nullopt;
  return AmbrelAccountInfo::fromJSON(*contents);
}

std::optional<AmbrelAccountInfo> AmbrelAccount::readKeychain() {
  const auto removeStaleCopies = [this] {
    deleteExceptShared(baseQuery());
    deleteExceptShared(legacyQuery());
    deleteContainerFile();
  };
  bool mayMigrate = false;
  const auto [status, data] = copyData(sharedQuery_account("account"));
  if (data) {
    if (auto record = AmbrelAccountInfo::fromJSON(*data)) {
      removeStaleCopies();
      return record;
    }
  }
  // After a real read error the shared record may still exist, so mayMigrate stays false: an older
  // copy is used for now but must not overwrite it.
  if (status != secure::kSuccess && status != secure::kItemNotFound) {
    logStatus("Keychain read (shared group) failed", status);
  } else {
    if (copyData(sharedQuery_account("shared")).second) {
      // Signed out by one of the maker's programs: older copies must not come back.
      removeStaleCopies();
      return std::nullopt;
    }
    mayMigrate = true;
  }
  std::optional<AmbrelAccountInfo> record = readAppOnlyCopy();
  if (!record) return std::nullopt;
  // Older records may lack the id. It is filled in before the migration so that the shared record
  // carries it.
  if (!record->deviceId) record->deviceId = ownDeviceId();
  if (mayMigrate) writeKeychain(*record);
  return record;
}

bool AmbrelAccount::writeKeychain(const AmbrelAccountInfo& record) {
  const auto data = record.toJSON();
  // A record that cannot be encoded is refused here, before any stored copy has been touched.
  if (!data) return false;
  secure::Status status = context_.keychain->update(sharedQuery_account("account"), *data);
  if (status == secure::kItemNotFound) status = context_.keychain->add(sharedQuery_account("account"), *data);
  if (status == secure::kSuccess) {
    markShared();
    deleteExceptShared(baseQuery());
    deleteExceptShared(legacyQuery());
    deleteContainerFile();
    return true;
  }
  logStatus("Keychain write (shared group) failed", status);
  // Only this program's own copies make way for the fallback: the shared record,
  // if there is one, is another program's sign-in too and stays.
  deleteExceptShared(baseQuery());
  context_.keychain->remove(legacyQuery());
  deleteContainerFile();

  status = context_.keychain->add(baseQuery(), *data);
  if (status == secure::kSuccess) return true;
  logStatus("Keychain write failed", status);
  // Only these two statuses lead on to the file keychain and the container file; with any other
  // failure the record stays unsaved and the caller gets false.
  if (status != secure::kBadParameter && status != secure::kMissingEntitlement) return false;

  status = context_.keychain->add(legacyQuery(), *data);
  if (status == secure::kSuccess) return true;
  logStatus("Keychain write (file keychain) failed", status);
  return writeContainerFile(*data);
}

void AmbrelAccount::signOut() {
  context_.keychain->remove(baseQuery());
  context_.keychain->remove(legacyQuery());
  deleteContainerFile();
  // With the marker set and the shared record gone, readKeychain returns none instead of migrating
  // a leftover copy back in.
  markShared();
  setAccount(std::nullopt);
  setSignedUpWithoutAccount(false);
  context_.defaults->remove(signedUpKey);
  setStatus(std::nullopt);
  setDeleteError(std::nullopt);
}
