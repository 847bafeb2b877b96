/*
 * Keeps keychain items as one JSON document and supplies the transact() step that its base class
 * leaves open. Each call locks, reads and parses the whole file, lets the given change edit the
 * list, and writes it back if the change asks for it. Nothing is cached between calls, so each one
 * sees what other programs last wrote.
 */
#include "platform/secure/FileKeychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/secure/Crypto.h"
#include "platform/secure/PrivateFile.h"

namespace secure {
namespace {

using nlohmann::json;

// All or nothing: one malformed entry fails the whole text, though `items` may already hold the
// entries before it, so callers must not use the list after a false.
bool parseItems(const std::string& text, std::vector<KeychainItem>* items) {
  // With exceptions off, bad JSON gives a discarded value, which the is_object test then refuses.
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) return false;
  for (const json& entry : doc["items"]) {
    if (!entry.is_object()) return false;
    KeychainItem item;
    const auto text = [&](const char* key, std::string* out) {
      auto it = entry.find(key);
      if (it == entry.end() || !it->is_string()) return false;
      *out = it->get<std::string>();
      return true;
    };
    std::string data;
    if (!text("service", &item.service) || !text("account", &item.account) || !text("group", &item.group) ||
        !text("data", &data) || !entry.contains("legacy") || !entry["legacy"].is_boolean()) {
      return false;
    }
    item.legacy = entry["legacy"].get<bool>();
    auto decoded = base64Decode(data);
    if (!decoded) return false;
    item.data = std::move(*decoded);
    items->push_back(std::move(item));
  }
  return true;
}

std::string writeItems(const std::vector<KeychainItem>& items) {
  json list = json::array();
  for (const auto& item : items) {
    // Data goes in base64: it may hold bytes that are not text.
    list.push_back({{"service", item.service},
                    {"account", item.account},
                    {"group", item.group},
                    {"legacy", item.legacy},
                    {"data", base64Encode(item.data)}});
  }
  // dump() would throw on text that is not valid UTF-8; the replace handler keeps it from doing
  // so.
  return json{{"items", list}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

FileKeychain::FileKeychain(std::string folder, std::vector<std::string> accessGroups)
    : SnapshotKeychain(std::move(accessGroups)), folder_(std::move(folder)) {}

std::string FileKeychain::itemsPath() const { return folder_ + "/items.json"; }

Status FileKeychain::transact(const std::function<bool(std::vector<KeychainItem>&)>& change) {
  if (!makePrivateFolder(folder_)) return kIoError;
  // A file of its own, so the lock does not depend on items.json existing or staying the same file
  // across a rewrite.
  const std::string lockPath = folder_ + "/items.lock";
  // Each call opens its own descriptor, so flock also keeps threads of one program apart.
  // O_CLOEXEC keeps a program started meanwhile from inheriting the lock.
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return kIoError;
  if (::flock(lock, LOCK_EX) != 0) {
    ::close(lock);
    return kIoError;
  }
  Status status = kSuccess;
  std::vector<KeychainItem> items;
  // The lock is held from this read to the write below; otherwise a change made by another program
  // in between would be lost.
  const auto text = readPrivateFile(itemsPath(), 16 << 20);
  if (text && !parseItems(*text, &items)) {
    status = kIoError;
  } else if (!text && ::access(itemsPath().c_str(), F_OK) == 0) {
    status = kIoError;  // there, but not readable as ours
  } else {
    // The file does not store refs, so they are worked out again before the change can look for
    // one.
    for (auto& item : items) item.ref = refFor(item);
    // A change that returns false leaves the file alone and still gives kSuccess here, so it has
    // to report its own outcome, such as no match, by other means.
    if (change(items) && !writePrivateFileAtomically(itemsPath(), writeItems(items))) status = kIoError;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return status;
}

}  // namespace secure
