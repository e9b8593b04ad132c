#include "platform/linux/SecretKeychain.h"

#include <libsecret/secret.h>
#include <memory>

namespace platform::linux_impl {

namespace {

// Matches items by service and account alone, whoever created them.
const SecretSchema *schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &schema;
}

struct Attributes {
  explicit Attributes(const KeychainItem &item)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char *>("service"),
                        const_cast<char *>(item.service.c_str()));
    g_hash_table_insert(table, const_cast<char *>("account"),
                        const_cast<char *>(item.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes &) = delete;
  Attributes &operator=(const Attributes &) = delete;
  GHashTable *table;
};

// Logs the error's message (never a secret) for diagnostics and frees it.
void note(Log &log, const char *what, GError *error) {
  if (!error)
    return;
  log.debug(std::string("[ZarvoRazod] keyring ") + what + ": " +
            error->message);
  g_error_free(error);
}

SecretValue *newValue(const std::string &secret) {
  return secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                          "text/plain");
}

// Gives every matching item the new secret; false when there was none or
// one of them could not be changed.
bool updateExisting(const KeychainItem &item, const std::string &secret,
                    GCancellable *cancellable, Log &log, bool &found) {
  GError *error = nullptr;
  SecretService *service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  if (!service) {
    note(log, "connect", error);
    found = false;
    return false;
  }
  Attributes attributes(item);
  GList *items = secret_service_search_sync(
      service, schema(), attributes.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
      cancellable, &error);
  note(log, "search", error);
  found = items != nullptr;
  bool updated = found;
  for (GList *entry = items; entry; entry = entry->next) {
    SecretValue *value = newValue(secret);
    GError *setError = nullptr;
    if (!secret_item_set_secret_sync(SECRET_ITEM(entry->data), value,
                                     cancellable, &setError))
      updated = false;
    note(log, "update", setError);
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  return updated;
}

} // namespace

SecretKeychain::SecretKeychain(MainQueue &mainQueue, Log &log)
    : mainQueue_(mainQueue), log_(log) {}

SecretKeychain::~SecretKeychain() {
  // Ends the calls still waiting for the user, so that the workers can stop.
  std::lock_guard lock(mutex_);
  for (const auto &call : calls_)
    g_cancellable_cancel(call.get());
}

std::shared_ptr<GCancellable> SecretKeychain::startCall() {
  std::shared_ptr<GCancellable> call(g_cancellable_new(), g_object_unref);
  {
    std::lock_guard lock(mutex_);
    calls_.insert(call);
  }
  return call;
}

void SecretKeychain::endCall(const std::shared_ptr<GCancellable> &call) {
  std::lock_guard lock(mutex_);
  calls_.erase(call);
}

void SecretKeychain::copySecret(
    const KeychainItem &item,
    std::function<void(std::optional<std::string>)> completion) {
  reads_.async([this, item, call = startCall(),
                completion = std::move(completion)]() mutable {
    std::optional<std::string> secret;
    Attributes attributes(item);
    GError *error = nullptr;
    SecretValue *value = secret_password_lookupv_binary_sync(
        schema(), attributes.table, call.get(), &error);
    note(log_, "read", error);
    if (value) {
      gsize length = 0;
      const gchar *bytes = secret_value_get(value, &length);
      secret.emplace(bytes, length);
      secret_value_unref(value);
    }
    endCall(call);
    mainQueue_.async([completion = std::move(completion),
                      secret = std::move(secret)]() mutable {
      completion(std::move(secret));
    });
  });
}

void SecretKeychain::storeSecret(const KeychainItem &item,
                                 const std::string &secret,
                                 const std::string &label,
                                 std::function<void(bool)> completion) {
  writes_.async([this, item, secret, label, call = startCall(),
                 completion = std::move(completion)]() mutable {
    bool found = false;
    bool stored = updateExisting(item, secret, call.get(), log_, found);
    if (!found) {
      Attributes attributes(item);
      SecretValue *value = newValue(secret);
      GError *error = nullptr;
      stored = secret_password_storev_binary_sync(
          schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
          value, call.get(), &error);
      note(log_, "store", error);
      secret_value_unref(value);
    }
    endCall(call);
    // The secret's copy in this task goes away with the task.
    mainQueue_.async(
        [completion = std::move(completion), stored] { completion(stored); });
  });
}

void SecretKeychain::deleteItems(const KeychainItem &item,
                                 std::function<void()> completion) {
  writes_.async([this, item, call = startCall(),
                 completion = std::move(completion)]() mutable {
    Attributes attributes(item);
    GError *error = nullptr;
    secret_password_clearv_sync(schema(), attributes.table, call.get(), &error);
    note(log_, "delete", error);
    endCall(call);
    mainQueue_.async(std::move(completion));
  });
}

} // namespace platform::linux_impl
