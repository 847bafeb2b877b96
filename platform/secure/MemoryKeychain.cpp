/*
 * Keeps keychain items in a store object that several keychains can share, and can make chosen
 * calls fail on demand. Each overridden operation first looks for an injected fault and otherwise
 * passes to the base class, while transact() gives a change its view of the store. Faults belong
 * to one keychain, items to the store.
 */
#include "platform/secure/MemoryKeychain.h"

namespace secure {

// Returns a copy, so the caller can read it without the lock while others change the store.
std::vector<KeychainItem> MemoryKeychainStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void MemoryKeychainStore::setItems(std::vector<KeychainItem> items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
}

MemoryKeychain::MemoryKeychain(std::shared_ptr<MemoryKeychainStore> store, std::vector<std::string> accessGroups)
    : SnapshotKeychain(std::move(accessGroups)), store_(std::move(store)) {}

void MemoryKeychain::injectFault(KeychainOp op, bool legacy, const std::string& group, Status code) {
  faults_.push_back({op, legacy, group, code});
}

void MemoryKeychain::clearFaults() { faults_.clear(); }

// The first fault that fits wins, in the order injected. A fault for "*" fits any group, one for
// "" fits queries that name no group, and one for "a" fits just those naming "a".
std::optional<Status> MemoryKeychain::faultFor(KeychainOp op, const KeychainQuery& query) const {
  for (const Fault& f : faults_) {
    if (f.op != op || f.legacy != query.legacy) continue;
    if (f.group == "*" || f.group == query.group.value_or("")) return f.code;
  }
  return std::nullopt;
}

Status MemoryKeychain::add(const KeychainQuery& where, const std::string& data) {
  // A fault returns before the store is touched, so a failed call leaves the items as they were.
  if (auto f = faultFor(KeychainOp::Add, where)) return *f;
  return SnapshotKeychain::add(where, data);
}

Status MemoryKeychain::update(const KeychainQuery& query, const std::string& data) {
  if (auto f = faultFor(KeychainOp::Update, query)) return *f;
  return SnapshotKeychain::update(query, data);
}

Status MemoryKeychain::copyOne(const KeychainQuery& query, KeychainItem* item) {
  if (auto f = faultFor(KeychainOp::Copy, query)) return *f;
  return SnapshotKeychain::copyOne(query, item);
}

Status MemoryKeychain::copyAll(const KeychainQuery& query, std::vector<KeychainItem>* items) {
  if (auto f = faultFor(KeychainOp::Copy, query)) return *f;
  return SnapshotKeychain::copyAll(query, items);
}

Status MemoryKeychain::remove(const KeychainQuery& query) {
  if (auto f = faultFor(KeychainOp::Remove, query)) return *f;
  return SnapshotKeychain::remove(query);
}

Status MemoryKeychain::transact(const std::function<bool(std::vector<KeychainItem>&)>& change) {
  std::lock_guard lock(store_->mutex_);
  // The change works on a copy, which replaces the stored list only if it returns true; edits made
  // before a false are dropped. The lock spans both steps, so keychains sharing the store do not
  // overwrite each other.
  std::vector<KeychainItem> items = store_->items_;
  for (auto& item : items) item.ref = refFor(item);  // items may have been set from outside
  if (change(items)) store_->items_ = std::move(items);
  return kSuccess;
}

}  // namespace secure
