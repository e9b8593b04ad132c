#include "update/PreviousCopyWait.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace {

constexpr double kLongestWait = 20;
constexpr double kPollInterval = 0.1;

// Polls on the background queue until the process is gone or the deadline
// has passed.
class Wait : public std::enable_shared_from_this<Wait> {
public:
  Wait(PreviousCopy::Services services, int pid, std::string backup,
       std::function<void()> completion)
      : services_(services), pid_(pid), backup_(std::move(backup)),
        completion_(std::move(completion)),
        deadline_(services.mainQueue.now() + kLongestWait) {}

  void poll() {
    if (services_.processes.isRunning(pid_) &&
        services_.mainQueue.now() < deadline_) {
      services_.background.after(kPollInterval,
                                 [self = shared_from_this()] { self->poll(); });
      return;
    }
    services_.files.removeItem(backup_);
    services_.mainQueue.async(std::move(completion_));
  }

private:
  PreviousCopy::Services services_;
  int pid_;
  std::string backup_;
  std::function<void()> completion_;
  double deadline_;
};

} // namespace

namespace PreviousCopy {

std::optional<int> replacedProcess(const std::vector<std::string> &arguments) {
  auto flag = std::find(arguments.begin(), arguments.end(),
                        std::string(afterUpdateArgument));
  if (flag == arguments.end() || flag + 1 == arguments.end())
    return std::nullopt;
  std::string_view text = *(flag + 1);
  if (text.starts_with('+'))
    text.remove_prefix(1);
  int pid = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || text.starts_with("+") || error != std::errc() ||
      end != text.data() + text.size() || pid < 1)
    return std::nullopt;
  return pid;
}

void waitForPreviousCopy(Services services, std::function<void()> completion) {
  auto pid = replacedProcess(services.processes.arguments());
  if (!pid) {
    services.mainQueue.async(std::move(completion));
    return;
  }
  std::string bundle = services.bundle.bundlePath();
  auto slash = bundle.rfind('/');
  std::string folder = slash == 0 || slash == std::string::npos
                           ? std::string("/")
                           : bundle.substr(0, slash);
  std::string backup = (folder == "/" ? "" : folder) + "/" + backupName;
  auto wait =
      std::make_shared<Wait>(services, *pid, backup, std::move(completion));
  services.background.async([wait] { wait->poll(); });
}

} // namespace PreviousCopy
