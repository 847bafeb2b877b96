/*
 * Stores, finds, changes and deletes keychain items through libsecret's blocking calls, which run
 * under a Deadline that cancels them from a helper thread. Operations that take a query first have
 * it checked by itemToAdd or resolve, then let Impl::search collect the matching items and their
 * libsecret handles, then act on those. removeRef goes the other way: it loads an item by its path
 * and checks it afterwards. Impl holds the one service connection, made on first use. After a
 * successful search the caller owns a reference to each handle and must release it.
 */
#include "platform/secure/SecretServiceKeychain.h"

// Item handles by object path come from the part of the API marked unstable.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace secure {
namespace {

// libsecret reads the attribute list up to the entry with the null name. Being static, the schema
// stays valid at one address for the whole run.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.ambrelmusic.Keychain",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Cancels the calls made under it once the time is up.
class Deadline {
 public:
  // The thread starts in the body, when the mutex, condition and flag it uses already exist.
  explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, timeout] {
      std::unique_lock lock(mutex_);
      // wait_for returns the predicate's value, so a stray wake-up keeps waiting and only a full
      // time-out cancels.
      if (!done_.wait_for(lock, timeout, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock; otherwise the watcher could test the flag just before the change and
      // then miss the notify.
      finished_ = true;
    }
    done_.notify_all();
    // The watcher may still touch the cancellable, so it has to end before the reference is
    // dropped.
    watcher_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watcher_;
};

// The table frees its keys and values with g_free, so set gives it copies of both. Setting a key
// again replaces its value.
struct Attributes {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~Attributes() { g_hash_table_unref(table); }
  void set(const char* key, const std::string& value) {
    g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
  }
};

// A missing attribute reads as an empty string, so an item stored without a group looks the same
// as one with an empty group.
std::string attribute(GHashTable* table, const char* key) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(table, key));
  return value ? value : "";
}

bool sessionBusPresent() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  // Without an address, GLib would try to autolaunch a bus; look for the
  // per-user bus socket instead.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  // With XDG_RUNTIME_DIR at /run/user/1000 this looks for /run/user/1000/bus, and a plain file
  // there does not count.
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

struct SecretServiceKeychain::Impl {
  std::chrono::milliseconds timeout;
  SecretService* service = nullptr;
  // Set once a call ran out of time: a service that hangs once is not waited
  // for again, so a run never stalls call after call.
  bool unresponsive = false;

  // Pass the deadline the failed call ran under: its cancelled state is what tells a time-out from
  // any other error.
  Status failed(const Deadline& deadline) {
    if (g_cancellable_is_cancelled(deadline.get())) unresponsive = true;
    return kNotAvailable;
  }

  ~Impl() {
    if (service) g_object_unref(service);
  }

  // Returns the kept connection or opens one; null means there is none. Impl keeps the reference,
  // so callers must not release the result. A failure that was not a time-out leaves unresponsive
  // unset, and the next call tries again.
  SecretService* connect(GCancellable* cancellable) {
    if (service) return service;
    if (unresponsive || !sessionBusPresent()) return nullptr;
    GError* error = nullptr;
    service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (error) g_error_free(error);
    if (!service && g_cancellable_is_cancelled(cancellable)) unresponsive = true;
    return service;
  }

  // Items matching the store, service and account, in each of the groups.
  Status search(const Match& match, std::vector<KeychainItem>* out, std::vector<SecretItem*>* handles) {
    // One deadline covers connecting and the searches of all groups together, so three groups
    // still share a single time-out.
    Deadline deadline(timeout);
    SecretService* s = connect(deadline.get());
    if (!s) return kNotAvailable;
    // The legacy store is searched once, under the empty group. In the main store each group needs
    // its own search, because attributes are compared for equality. An empty group list asks
    // nothing and gives kSuccess with no items.
    const std::vector<std::string> groups = match.legacy ? std::vector<std::string>{""} : match.groups;
    for (const std::string& group : groups) {
      Attributes attrs;
      attrs.set("service", match.service);
      // Leaving the attribute out makes items of any account match.
      if (match.account) attrs.set("account", *match.account);
      attrs.set("group", group);
      attrs.set("store", match.legacy ? "legacy" : "main");
      GError* error = nullptr;
      // Without SECRET_SEARCH_ALL libsecret returns at most one match. The other flags unlock
      // locked items and fetch the secrets in the same call.
      GList* found = secret_service_search_sync(
          s, schema(), attrs.table,
          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
          deadline.get(), &error);
      if (error) {
        g_error_free(error);
        // Handles from earlier groups are released here, so after a failure the caller has none to
        // free.
        for (auto* h : *handles) g_object_unref(h);
        handles->clear();
        return failed(deadline);
      }
      for (GList* l = found; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        GHashTable* a = secret_item_get_attributes(item);
        KeychainItem k;
        k.service = attribute(a, "service");
        k.account = attribute(a, "account");
        k.group = attribute(a, "group");
        k.legacy = attribute(a, "store") == "legacy";
        g_hash_table_unref(a);
        // Null when no secret was loaded; the item is then still reported, with empty data.
        if (SecretValue* value = secret_item_get_secret(item)) {
          gsize length = 0;
          const gchar* bytes = secret_value_get(value, &length);
          // Assigned by length, so zero bytes inside the secret survive.
          k.data.assign(bytes, length);
          secret_value_unref(value);
        }
        // This object path is the reference removeRef takes later.
        k.ref = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        // The list's reference to the item passes to handles or is dropped here, which is why
        // g_list_free below has to free only the list itself.
        if (match.matches(k)) {
          out->push_back(std::move(k));
          handles->push_back(item);
        } else {
          g_object_unref(item);
        }
      }
      g_list_free(found);
    }
    return kSuccess;
  }
};

SecretServiceKeychain::SecretServiceKeychain(std::vector<std::string> accessGroups, std::chrono::milliseconds timeout)
    : Keychain(std::move(accessGroups)), impl_(std::make_unique<Impl>()) {
  impl_->timeout = timeout;
}

// Defined here because unique_ptr can destroy Impl only where that type is complete.
SecretServiceKeychain::~SecretServiceKeychain() = default;

bool SecretServiceKeychain::serviceAvailable(std::chrono::milliseconds timeout) {
  if (!sessionBusPresent()) return false;
  Deadline deadline(timeout);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  // ms limits each bus call by itself, while the deadline limits the connection and both calls
  // together.
  const int ms = static_cast<int>(timeout.count());
  bool available = false;
  // The question goes to the bus and not to the service, so asking does not start the service.
  GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, ms, deadline.get(), nullptr);
  if (owner) {
    gboolean has = FALSE;
    g_variant_get(owner, "(b)", &has);
    available = has;
    g_variant_unref(owner);
  }
  if (!available) {
    GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, ms, deadline.get(),
                                                  nullptr);
    if (names) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      // With "&s" the name points into the variant: nothing is freed per round, and names must
      // stay alive until the loop ends.
      while (g_variant_iter_next(iter, "&s", &name)) {
        if (g_strcmp0(name, "org.freedesktop.secrets") == 0) available = true;
      }
      g_variant_iter_free(iter);
      g_variant_unref(names);
    }
  }
  // The session connection is shared within the process; this gives back only our reference.
  g_object_unref(bus);
  return available;
}

// Looks for the exact item first, because secret_service_store_sync replaces an item with equal
// attributes and would not report a duplicate.
Status SecretServiceKeychain::add(const KeychainQuery& where, const std::string& data) {
  KeychainItem item;
  if (Status refused = itemToAdd(where, data, &item); refused != kSuccess) return refused;
  Match exact;
  exact.service = item.service;
  exact.account = item.account;
  exact.legacy = item.legacy;
  exact.groups = {item.group};
  std::vector<KeychainItem> found;
  std::vector<SecretItem*> handles;
  if (Status s = impl_->search(exact, &found, &handles); s != kSuccess) return s;
  for (auto* h : handles) g_object_unref(h);
  if (!found.empty()) return kDuplicateItem;

  Attributes attrs;
  attrs.set("service", item.service);
  attrs.set("account", item.account);
  attrs.set("group", item.group);
  attrs.set("store", item.legacy ? "legacy" : "main");
  const std::string label = item.service + " (" + item.account + ")";
  Deadline deadline(impl_->timeout);
  SecretValue* value = secret_value_new(item.data.data(), static_cast<gssize>(item.data.size()), "application/octet-stream");
  GError* error = nullptr;
  // The service pointer is set by now, since the search above succeeds only with a connection.
  const gboolean ok = secret_service_store_sync(impl_->service, schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, deadline.get(), &error);
  secret_value_unref(value);
  if (error) g_error_free(error);
  return ok ? kSuccess : impl_->failed(deadline);
}

// Writes the data to each match and carries on after a failure. If the second of three items
// fails, the first and third hold the new data and the answer is still kNotAvailable, because a
// later success does not reset result.
Status SecretServiceKeychain::update(const KeychainQuery& query, const std::string& data) {
  Match match;
  if (Status refused = resolve(query, &match); refused != kSuccess) return refused;
  std::vector<KeychainItem> found;
  std::vector<SecretItem*> handles;
  if (Status s = impl_->search(match, &found, &handles); s != kSuccess) return s;
  Status result = handles.empty() ? kItemNotFound : kSuccess;
  for (auto* h : handles) {
    Deadline deadline(impl_->timeout);
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(h, value, deadline.get(), &error)) result = impl_->failed(deadline);
    if (error) g_error_free(error);
    secret_value_unref(value);
    g_object_unref(h);
  }
  return result;
}

Status SecretServiceKeychain::copyAll(const KeychainQuery& query, std::vector<KeychainItem>* items) {
  Match match;
  if (Status refused = resolve(query, &match); refused != kSuccess) return refused;
  std::vector<KeychainItem> found;
  std::vector<SecretItem*> handles;
  const Status s = impl_->search(match, &found, &handles);
  // Done before the status is looked at; after a failed search the list is already empty.
  for (auto* h : handles) g_object_unref(h);
  if (s != kSuccess) return s;
  if (found.empty()) return kItemNotFound;
  // Written only on success. A null pointer is allowed, for a caller that just wants to know
  // whether something matches.
  if (items) *items = std::move(found);
  return kSuccess;
}

Status SecretServiceKeychain::copyOne(const KeychainQuery& query, KeychainItem* item) {
  std::vector<KeychainItem> found;
  const Status s = copyAll(query, &found);
  // front() relies on copyAll answering kItemNotFound, not kSuccess, for an empty result.
  if (s == kSuccess && item) *item = found.front();
  return s;
}

// Deletes each match and, like update, goes on after a failure, so kNotAvailable can mean that
// some of the items are gone.
Status SecretServiceKeychain::remove(const KeychainQuery& query) {
  Match match;
  if (Status refused = resolve(query, &match); refused != kSuccess) return refused;
  std::vector<KeychainItem> found;
  std::vector<SecretItem*> handles;
  if (Status s = impl_->search(match, &found, &handles); s != kSuccess) return s;
  Status result = handles.empty() ? kItemNotFound : kSuccess;
  for (auto* h : handles) {
    Deadline deadline(impl_->timeout);
    GError* error = nullptr;
    if (!secret_item_delete_sync(h, deadline.get(), &error)) result = impl_->failed(deadline);
    if (error) g_error_free(error);
    g_object_unref(h);
  }
  return result;
}

Status SecretServiceKeychain::removeRef(const std::string& ref) {
  Deadline deadline(impl_->timeout);
  SecretService* s = impl_->connect(deadline.get());
  if (!s) return kNotAvailable;
  GError* error = nullptr;
  // Loads no secret, as the attributes are enough for the check below. A path that yields no item
  // counts as kItemNotFound unless the time ran out.
  SecretItem* item = secret_item_new_for_dbus_path_sync(s, ref.c_str(), SECRET_ITEM_NONE, deadline.get(), &error);
  if (!item) {
    if (error) g_error_free(error);
    return g_cancellable_is_cancelled(deadline.get()) ? impl_->failed(deadline) : kItemNotFound;
  }
  // Only an item of our schema and of a group this program may use.
  GHashTable* a = secret_item_get_attributes(item);
  // libsecret records the schema's name under this attribute when it stores an item.
  const std::string schemaName = attribute(a, "xdg:schema");
  KeychainItem k{attribute(a, "service"), attribute(a, "account"), attribute(a, "group"),
                 attribute(a, "store") == "legacy", {}, ref};
  g_hash_table_unref(a);
  Match mine;
  Status result = kItemNotFound;
  // The path may lead to another program's item, so the schema name is compared first. The item's
  // own fields then form a query without a group; resolve fills in mine, and the item must match
  // it.
  if (schemaName == schema()->name && resolve({k.service, k.account, std::nullopt, k.legacy}, &mine) == kSuccess &&
      mine.matches(k)) {
    result = secret_item_delete_sync(item, deadline.get(), &error) ? kSuccess : kNotAvailable;
    if (error) g_error_free(error);
  }
  g_object_unref(item);
  return result;
}

}  // namespace secure
