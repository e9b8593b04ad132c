#pragma once

#include <functional>
#include <string>

#include "platform/Log.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace platform::linux_impl {

// The running copy's name on the user's session bus, the way GApplication
// keeps one: the bundle identifier as the well-known name and the
// org.freedesktop.Application interface at the path made from it
// ("app.quorin.razod" at /app/quorin/razod). Another launch with --toggle or
// --voice-call hands its action over through ActivateAction. A call is
// answered only when its sender runs as the same user as this process.
class SessionBusActions {
public:
  SessionBusActions(std::string applicationId, Log &log)
      : applicationId_(std::move(applicationId)), log_(log) {}
  ~SessionBusActions();
  SessionBusActions(const SessionBusActions &) = delete;
  SessionBusActions &operator=(const SessionBusActions &) = delete;

  // Asks for the name; each accepted action reaches `handler` on the main
  // loop. Without a session bus, or with the name already taken by a
  // running copy, nothing is offered and the application runs as ever.
  void start(std::function<void(const std::string &action)> handler);

  enum class Delivery { delivered, noCopy, failed };
  // Hands `action` to the copy that owns the name. `noCopy` when none owns
  // it (or there is no session bus); `failed` with `error` otherwise.
  static Delivery send(const std::string &applicationId,
                       const std::string &action, std::string &error);
  // The object path of `applicationId`, as GApplication makes it.
  static std::string objectPath(const std::string &applicationId);

private:
  static void onBusAcquired(GDBusConnection *bus, const char *name, void *data);
  static void onMethodCall(GDBusConnection *bus, const char *sender,
                           const char *path, const char *interface,
                           const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, void *data);

  std::string applicationId_;
  Log &log_;
  std::function<void(const std::string &)> handler_;
  unsigned ownerId_ = 0;
  unsigned registrationId_ = 0;
  GDBusConnection *bus_ = nullptr;
};

} // namespace platform::linux_impl
