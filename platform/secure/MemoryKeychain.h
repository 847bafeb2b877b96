#pragma once
// Keychain items in memory, for tests. Several MemoryKeychains over one store
// act as several programs sharing the items, each with its own access groups.
// Failures can be injected per operation, store and group.

#include <memory>
#include <mutex>

#include "platform/secure/SnapshotKeychain.h"

namespace secure {

class MemoryKeychainStore {
 public:
  std::vector<KeychainItem> items() const;
  void setItems(std::vector<KeychainItem> items);

 private:
  friend class MemoryKeychain;
  mutable std::mutex mutex_;
  std::vector<KeychainItem> items_;
};

enum class KeychainOp { Add, Update, Copy, Remove };

class MemoryKeychain final : public SnapshotKeychain {
 public:
  MemoryKeychain(std::shared_ptr<MemoryKeychainStore> store, std::vector<std::string> accessGroups);

  // Makes every later call of `op` on the legacy store (legacy true) or on the
  // main store fail with `code`, when its query names `group`; "" stands for a
  // query without a group and "*" for any.
  void injectFault(KeychainOp op, bool legacy, const std::string& group, Status code);
  void clearFaults();

  Status add(const KeychainQuery& where, const std::string& data) override;
  Status update(const KeychainQuery& query, const std::string& data) override;
  Status copyOne(const KeychainQuery& query, KeychainItem* item) override;
  Status copyAll(const KeychainQuery& query, std::vector<KeychainItem>* items) override;
  Status remove(const KeychainQuery& query) override;

 protected:
  Status transact(const std::function<bool(std::vector<KeychainItem>&)>& change) override;

 private:
  struct Fault {
    KeychainOp op;
    bool legacy;
    std::string group;
    Status code;
  };
  std::optional<Status> faultFor(KeychainOp op, const KeychainQuery& query) const;

  std::shared_ptr<MemoryKeychainStore> store_;
  std::vector<Fault> faults_;
};

}  // namespace secure
