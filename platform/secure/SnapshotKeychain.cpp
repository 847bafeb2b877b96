/*
 * Carries out each keychain operation as one function that the back end's transact runs on the
 * full item list. Operations that take a query check it first, before any transaction. The
 * function then reads or edits the list and answers whether it must be stored, leaving its own
 * outcome in a captured result. A back-end failure takes precedence over that result, which would
 * otherwise describe a change that was not kept.
 */
#include "platform/secure/SnapshotKeychain.h"

#include <algorithm>

namespace secure {

// The separator stops fields from running together: service "ab" with account "c" and service "a"
// with account "bc" give different references.
std::string SnapshotKeychain::refFor(const KeychainItem& item) {
  // Unique per item: one item per store, group, service and account.
  return std::string(item.legacy ? "L" : "M") + '\x1f' + item.group + '\x1f' + item.service + '\x1f' + item.account;
}

Status SnapshotKeychain::add(const KeychainQuery& where, const std::string& data) {
  KeychainItem item;
  if (Status refused = itemToAdd(where, data, &item); refused != kSuccess) return refused;
  item.ref = refFor(item);
  Status result = kSuccess;
  const Status stored = transact([&](std::vector<KeychainItem>& items) {
    // The data is not part of the reference, so the same item with other data is still a
    // duplicate.
    if (std::any_of(items.begin(), items.end(), [&](const KeychainItem& i) { return i.ref == item.ref; })) {
      result = kDuplicateItem;
      return false;
    }
    items.push_back(item);
    return true;
  });
  return stored != kSuccess ? stored : result;
}

Status SnapshotKeychain::update(const KeychainQuery& query, const std::string& data) {
  Match match;
  if (Status refused = resolve(query, &match); refused != kSuccess) return refused;
  Status result = kItemNotFound;
  const Status stored = transact([&](std::vector<KeychainItem>& items) {
    for (auto& item : items) {
      if (match.matches(item)) {
        item.data = data;
        result = kSuccess;
      }
    }
    // Without a match the answer is false, so the back end stores nothing.
    return result == kSuccess;
  });
  return stored != kSuccess ? stored : result;
}

Status SnapshotKeychain::copyAll(const KeychainQuery& query, std::vector<KeychainItem>* out) {
  Match match;
  if (Status refused = resolve(query, &match); refused != kSuccess) return refused;
  std::vector<KeychainItem> found;
  const Status read = transact([&](std::vector<KeychainItem>& items) {
    for (const auto& item : items) {
      if (match.matches(item)) found.push_back(item);
    }
    // Reading changes nothing, so there is nothing to store. The matches were copied because the
    // list is only at hand inside transact.
    return false;
  });
  if (read != kSuccess) return read;
  if (found.empty()) return kItemNotFound;
  if (out) *out = std::move(found);
  return kSuccess;
}

Status SnapshotKeychain::copyOne(const KeychainQuery& query, KeychainItem* item) {
  std::vector<KeychainItem> found;
  const Status status = copyAll(query, &found);
  // copyAll answers kSuccess only with at least one item, so front() exists; it is the match added
  // earliest.
  if (status == kSuccess && item) *item = found.front();
  return status;
}

Status SnapshotKeychain::remove(const KeychainQuery& query) {
  Match match;
  if (Status refused = resolve(query, &match); refused != kSuccess) return refused;
  Status result = kItemNotFound;
  const Status stored = transact([&](std::vector<KeychainItem>& items) {
    const auto before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(), [&](const KeychainItem& i) { return match.matches(i); }),
                items.end());
    // Comparing sizes shows whether anything matched. The items that stay keep their order.
    if (items.size() != before) result = kSuccess;
    return result == kSuccess;
  });
  return stored != kSuccess ? stored : result;
}

Status SnapshotKeychain::removeRef(const std::string& ref) {
  Status result = kItemNotFound;
  const Status stored = transact([&](std::vector<KeychainItem>& items) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      // Only items this program may use can be removed through a reference.
      Match mine;
      // Built from the item's own fields but without its group, so that resolve decides which
      // groups are allowed.
      KeychainQuery q{it->service, it->account, std::nullopt, it->legacy};
      if (it->ref == ref && resolve(q, &mine) == kSuccess && mine.matches(*it)) {
        // erase invalidates the iterator, so the loop must end here; references are unique, so no
        // second item is left behind.
        items.erase(it);
        result = kSuccess;
        return true;
      }
    }
    return false;
  });
  return stored != kSuccess ? stored : result;
}

}  // namespace secure
