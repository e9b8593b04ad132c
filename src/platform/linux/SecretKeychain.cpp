#include "platform/linux/SecretKeychain.h"

#include <libsecret/secret.h>
#include <utility>

namespace platform::linux_impl {

// One call under way: its cancellable, the report owed should its bound
// pass first, and the step that takes libsecret's next answer.
struct SecretKeychain::Call {
  ~Call() { g_object_unref(cancellable); }
  SecretKeychain *owner; // none once the call has ended or the keychain gone
  GCancellable *cancellable = g_cancellable_new();
  std::function<void()> refuse;
  std::function<void(GAsyncResult *)> next;
  bool writing = false; // the write under way
};

namespace {

using Call = SecretKeychain::Call;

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

// The item's attributes, in a table of their own: libsecret's asynchronous
// calls keep a reference to it past the call.
struct Attributes {
  explicit Attributes(const KeychainItem &item)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"),
                        g_strdup(item.service.c_str()));
    g_hash_table_insert(table, g_strdup("account"),
                        g_strdup(item.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes &) = delete;
  Attributes &operator=(const Attributes &) = delete;
  GHashTable *table;
};

// Logs the error's message (never a secret) for diagnostics and frees it.
// A service that has gone (gnome-keyring restarted) leaves libsecret's
// cached connection and session stale: it is dropped, so that the next
// call connects to whichever service runs then.
void note(Log &log, const char *what, GError *error) {
  if (!error)
    return;
  log.debug(std::string("[ZarvoRazod] keyring ") + what + ": " +
            error->message);
  if (error->domain == G_DBUS_ERROR)
    secret_service_disconnect();
  g_error_free(error);
}

// libsecret's callback: hands the answer to the call's next step, unless
// the call was abandoned or its keychain has gone meanwhile.
void resume(GObject *, GAsyncResult *result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Call>> held(
      static_cast<std::shared_ptr<Call> *>(data));
  Call &call = **held;
  if (!call.owner || !call.next)
    return;
  auto step = std::exchange(call.next, nullptr);
  step(result);
}

gpointer hold(const std::shared_ptr<Call> &call) {
  return new std::shared_ptr<Call>(call);
}

std::shared_ptr<SecretValue> newValue(const std::string &secret) {
  return {secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                           "text/plain"),
          secret_value_unref};
}

// The matching items found by a store, set one after the other.
struct Update {
  ~Update() { g_list_free_full(items, g_object_unref); }
  GList *items = nullptr;
  GList *at = nullptr;
  bool updated = true;
};

} // namespace

SecretKeychain::SecretKeychain(MainQueue &mainQueue, Log &log, double bound)
    : mainQueue_(mainQueue), log_(log), bound_(bound) {}

SecretKeychain::~SecretKeychain() {
  // Dismisses the prompts still up; their late answers find no owner.
  for (const auto &call : calls_) {
    call->owner = nullptr;
    call->next = nullptr; // which holds the call
    g_cancellable_cancel(call->cancellable);
  }
}

std::shared_ptr<Call> SecretKeychain::startCall(std::function<void()> refuse) {
  auto call = std::make_shared<Call>();
  call->owner = this;
  call->refuse = std::move(refuse);
  calls_.insert(call);
  mainQueue_.after(bound_, [weak = std::weak_ptr<Call>(call)] {
    auto call = weak.lock();
    if (!call || !call->owner)
      return;
    call->owner->log_.line(
        "[ZarvoRazod] keyring: no answer within " +
        std::to_string(static_cast<int>(call->owner->bound_)) +
        " s, call abandoned");
    g_cancellable_cancel(call->cancellable);
    call->owner->finish(call, call->refuse);
  });
  return call;
}

void SecretKeychain::finish(const std::shared_ptr<Call> &call,
                            const std::function<void()> &report) {
  if (!call->owner)
    return;
  call->owner = nullptr;
  call->next = nullptr;
  calls_.erase(call);
  report();
  if (call->writing)
    startNextWrite();
}

void SecretKeychain::queueWrite(std::function<void()> start) {
  writes_.push_back(std::move(start));
  if (!writing_)
    startNextWrite();
}

void SecretKeychain::startNextWrite() {
  writing_ = false;
  // A write abandoned while it waited starts nothing.
  while (!writing_ && !writes_.empty()) {
    auto start = std::move(writes_.front());
    writes_.pop_front();
    start();
  }
}

void SecretKeychain::copySecret(const KeychainItem &item,
                                std::function<void(KeychainRead)> completion) {
  auto done = std::make_shared<std::function<void(KeychainRead)>>(
      std::move(completion));
  auto call = startCall([done] { (*done)({.failed = true, .secret = {}}); });
  // An item still locked once the search has asked to unlock it (the
  // prompt dismissed or impossible) is a failure, not a missing item.
  call->next = [this, call, done](GAsyncResult *result) {
    GError *error = nullptr;
    GList *items = secret_service_search_finish(nullptr, result, &error);
    KeychainRead read{.failed = error != nullptr, .secret = {}};
    note(log_, "read", error);
    if (items) {
      auto *found = SECRET_ITEM(items->data);
      SecretValue *value = secret_item_get_secret(found);
      if (value) {
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        read.secret.emplace(bytes, length);
        secret_value_unref(value);
      } else {
        read.failed = true;
      }
      g_list_free_full(items, g_object_unref);
    }
    finish(call, [&] { (*done)(std::move(read)); });
  };
  Attributes attributes(item);
  secret_service_search(nullptr, schema(), attributes.table,
                        static_cast<SecretSearchFlags>(
                            SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                        call->cancellable, resume, hold(call));
}

void SecretKeychain::storeSecret(const KeychainItem &item,
                                 const std::string &secret,
                                 const std::string &label,
                                 std::function<void(bool)> completion) {
  auto done =
      std::make_shared<std::function<void(bool)>>(std::move(completion));
  auto call = startCall([done] { (*done)(false); });
  auto value = newValue(secret);
  queueWrite([this, call, item, label, value, done] {
    if (!call->owner)
      return;
    call->writing = writing_ = true;
    auto report = [this, call, done](bool stored) {
      finish(call, [&] { (*done)(stored); });
    };
    // Without a matching item, one is created in the default collection.
    auto create = [this, call, item, label, value, report] {
      call->next = [this, report](GAsyncResult *result) {
        GError *error = nullptr;
        bool stored = secret_service_store_finish(nullptr, result, &error);
        note(log_, "store", error);
        report(stored);
      };
      Attributes attributes(item);
      secret_service_store(nullptr, schema(), attributes.table,
                           SECRET_COLLECTION_DEFAULT, label.c_str(),
                           value.get(), call->cancellable, resume, hold(call));
    };
    // Every matching item gets the new secret and keeps its label. Each
    // step holds the next one; the chain holds itself only weakly.
    auto update = std::make_shared<Update>();
    auto setNext = std::make_shared<std::function<void()>>();
    *setNext = [this, call, value, update, report,
                chain = std::weak_ptr<std::function<void()>>(setNext)] {
      if (!update->at)
        return report(update->updated);
      SecretItem *item = SECRET_ITEM(update->at->data);
      update->at = update->at->next;
      call->next = [this, item, update,
                    setNext = chain.lock()](GAsyncResult *result) {
        GError *error = nullptr;
        if (!secret_item_set_secret_finish(item, result, &error))
          update->updated = false;
        note(log_, "update", error);
        (*setNext)();
      };
      secret_item_set_secret(item, value.get(), call->cancellable, resume,
                             hold(call));
    };
    call->next = [this, update, setNext, create, report](GAsyncResult *result) {
      GError *error = nullptr;
      update->items = secret_service_search_finish(nullptr, result, &error);
      if (error) {
        note(log_, "search", error);
        return report(false);
      }
      if (!update->items)
        return create();
      update->at = update->items;
      (*setNext)();
    };
    Attributes attributes(item);
    secret_service_search(nullptr, schema(), attributes.table,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                         SECRET_SEARCH_UNLOCK),
                          call->cancellable, resume, hold(call));
  });
}

void SecretKeychain::deleteItems(const KeychainItem &item,
                                 std::function<void(bool)> completion) {
  auto done =
      std::make_shared<std::function<void(bool)>>(std::move(completion));
  auto call = startCall([done] { (*done)(false); });
  queueWrite([this, call, item, done] {
    if (!call->owner)
      return;
    call->writing = writing_ = true;
    auto report = [this, call, done](bool removed) {
      finish(call, [&] { (*done)(removed); });
    };
    // Locked items are left alone without an error: when nothing was
    // deleted, whatever still matches was not deleted.
    auto check = [this, call, item, report] {
      call->next = [this, report](GAsyncResult *result) {
        GError *error = nullptr;
        GList *left = secret_service_search_finish(nullptr, result, &error);
        note(log_, "delete", error);
        report(!error && !left);
        g_list_free_full(left, g_object_unref);
      };
      Attributes attributes(item);
      secret_service_search(nullptr, schema(), attributes.table,
                            SECRET_SEARCH_ALL, call->cancellable, resume,
                            hold(call));
    };
    call->next = [this, report, check](GAsyncResult *result) {
      GError *error = nullptr;
      bool deleted = secret_password_clear_finish(result, &error);
      if (error) {
        note(log_, "delete", error);
        return report(false);
      }
      if (deleted)
        return report(true);
      check();
    };
    Attributes attributes(item);
    secret_password_clearv(schema(), attributes.table, call->cancellable,
                           resume, hold(call));
  });
}

} // namespace platform::linux_impl
