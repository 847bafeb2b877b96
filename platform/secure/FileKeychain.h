#pragma once
// Keychain items in a file, for machines without a running Secret Service: one
// folder (mode 0700) holding "items.json" (mode 0600), rewritten whole under an
// exclusive lock, so several programs of the maker can share it. A file that
// does not read fails every call rather than being overwritten.

#include "platform/secure/SnapshotKeychain.h"

namespace secure {

class FileKeychain final : public SnapshotKeychain {
 public:
  FileKeychain(std::string folder, std::vector<std::string> accessGroups);

  const std::string& folder() const { return folder_; }
  std::string itemsPath() const;

 protected:
  Status transact(const std::function<bool(std::vector<KeychainItem>&)>& change) override;

 private:
  std::string folder_;
};

}  // namespace secure
