/*
 * Applies the rules on access groups that the stores share: resolve() turns a query into a Match,
 * matches() tests items against it, and itemToAdd() builds the item for an add.
 */
#include "platform/secure/Keychain.h"

#include <algorithm>

namespace secure {

bool Keychain::Match::matches(const KeychainItem& item) const {
  if (item.legacy != legacy || item.service != service) return false;
  if (account && item.account != *account) return false;
  // Legacy items have no group, so service and account decide alone.
  if (legacy) return true;
  return std::find(groups.begin(), groups.end(), item.group) != groups.end();
}

Status Keychain::resolve(const KeychainQuery& query, Match* match) const {
  if (query.service.empty()) return kBadParameter;
  match->service = query.service;
  match->account = query.account;
  match->legacy = query.legacy;
  match->groups.clear();
  if (query.legacy) return kSuccess;
  // A named group narrows the match to itself; without one, each group of the program counts. A
  // program with no groups is refused even then.
  if (query.group) {
    if (std::find(groups_.begin(), groups_.end(), *query.group) == groups_.end()) return kMissingEntitlement;
    match->groups.push_back(*query.group);
  } else {
    match->groups = groups_;
  }
  if (match->groups.empty()) return kMissingEntitlement;
  return kSuccess;
}

Status Keychain::itemToAdd(const KeychainQuery& where, const std::string& data, KeychainItem* item) const {
  // An add needs an account, while a query may leave it out to match them all.
  if (where.service.empty() || !where.account || where.account->empty()) return kBadParameter;
  item->service = where.service;
  item->account = *where.account;
  item->legacy = where.legacy;
  item->data = data;
  item->group.clear();
  if (!where.legacy) {
    if (where.group) {
      if (std::find(groups_.begin(), groups_.end(), *where.group) == groups_.end()) return kMissingEntitlement;
      item->group = *where.group;
    } else {
      if (groups_.empty()) return kMissingEntitlement;
      item->group = groups_.front();
    }
  }
  return kSuccess;
}

}  // namespace secure
