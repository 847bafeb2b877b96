#pragma once
// The item operations over a whole list of items that a back end loads and
// saves in one step (memory, a file). Items keep the order they were added in.

#include <functional>

#include "platform/secure/Keychain.h"

namespace secure {

class SnapshotKeychain : public Keychain {
 public:
  using Keychain::Keychain;

  Status add(const KeychainQuery& where, const std::string& data) override;
  Status update(const KeychainQuery& query, const std::string& data) override;
  Status copyOne(const KeychainQuery& query, KeychainItem* item) override;
  Status copyAll(const KeychainQuery& query, std::vector<KeychainItem>* items) override;
  Status remove(const KeychainQuery& query) override;
  Status removeRef(const std::string& ref) override;

 protected:
  // Runs `change` on the current items under the back end's lock; when it
  // answers true the changed list is stored. Returns kSuccess, or the back
  // end's failure (then `change` did not run or its change was not stored).
  virtual Status transact(const std::function<bool(std::vector<KeychainItem>&)>& change) = 0;

  static std::string refFor(const KeychainItem& item);
};

}  // namespace secure
