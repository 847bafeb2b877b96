#pragma once
// Secret items of this program and of the other programs of its maker that
// share them. Items are found by service, account name and access group, in one
// of two stores: the main store, whose items belong to an access group, and the
// legacy store, which has none. A program uses only the access groups it is
// built with: a query without a group matches items of those groups alone, and a
// query or an add naming another group is refused with MissingEntitlement.
// Every call returns a result code; none throws.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace secure {

using Status = std::int32_t;
constexpr Status kSuccess = 0;
constexpr Status kItemNotFound = -25300;
constexpr Status kDuplicateItem = -25299;
constexpr Status kBadParameter = -50;
constexpr Status kMissingEntitlement = -34018;
constexpr Status kNotAvailable = -25291;  // the store cannot be reached (no service, time-out)
constexpr Status kIoError = -36;

struct KeychainQuery {
  std::string service;
  std::optional<std::string> account;
  std::optional<std::string> group;  // absent: every group this program may use
  bool legacy = false;               // the legacy store, which has no groups
};

struct KeychainItem {
  std::string service;
  std::string account;
  std::string group;  // empty in the legacy store
  bool legacy = false;
  std::string data;
  std::string ref;  // stable handle for removeRef while the item exists
};

class Keychain {
 public:
  // `accessGroups`: the groups this program may use; the first is where an add
  // without a group lands.
  explicit Keychain(std::vector<std::string> accessGroups) : groups_(std::move(accessGroups)) {}
  virtual ~Keychain() = default;

  // Fails with DuplicateItem when the item exists; needs a service and an account.
  virtual Status add(const KeychainQuery& where, const std::string& data) = 0;
  // Replaces the data of every match; ItemNotFound when there is none.
  virtual Status update(const KeychainQuery& query, const std::string& data) = 0;
  // The first match, or every match, in a stable order; ItemNotFound when none.
  virtual Status copyOne(const KeychainQuery& query, KeychainItem* item) = 0;
  virtual Status copyAll(const KeychainQuery& query, std::vector<KeychainItem>* items) = 0;
  // Deletes every match; ItemNotFound when there is none.
  virtual Status remove(const KeychainQuery& query) = 0;
  virtual Status removeRef(const std::string& ref) = 0;

  const std::vector<std::string>& accessGroups() const { return groups_; }

 protected:
  // What a query matches once the program's groups are applied.
  struct Match {
    std::string service;
    std::optional<std::string> account;
    std::vector<std::string> groups;  // main store: one of these
    bool legacy = false;
    bool matches(const KeychainItem& item) const;
  };
  // kSuccess with the match filled in, or the code that refuses the query.
  Status resolve(const KeychainQuery& query, Match* match) const;
  // The item an add creates, or the code that refuses it.
  Status itemToAdd(const KeychainQuery& where, const std::string& data, KeychainItem* item) const;

 private:
  std::vector<std::string> groups_;
};

}  // namespace secure
