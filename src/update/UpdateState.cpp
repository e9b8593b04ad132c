#include "update/UpdateState.h"

#include <string_view>

namespace {

std::string replacingAll(std::string_view text, std::string_view from,
                         std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    result.append(text.substr(start, at - start));
    result.append(to);
    start = at + from.size();
  }
  result.append(text.substr(start));
  return result;
}

} // namespace

namespace UpdateState {

nlohmann::json idle() { return {{"phase", "idle"}}; }

nlohmann::json checking() { return {{"phase", "checking"}}; }

nlohmann::json available(const std::string &version, const std::string &notes) {
  std::string plain = replacingAll(notes, "\u2014", "-");
  plain = replacingAll(plain, "\u2013", "-");
  return {{"phase", "available"}, {"version", version}, {"notes", plain}};
}

nlohmann::json current(const std::string &version) {
  return {{"phase", "current"}, {"version", version}};
}

nlohmann::json error(const std::string &message) {
  return {{"phase", "error"}, {"message", message}};
}

nlohmann::json installError(const std::string &message,
                            const std::string &version) {
  return {{"phase", "error"}, {"message", message}, {"staged", version}};
}

nlohmann::json downloading(const std::string &version, double progress) {
  return {
      {"phase", "downloading"}, {"version", version}, {"progress", progress}};
}

nlohmann::json verifying(const std::string &version) {
  return {{"phase", "verifying"}, {"version", version}};
}

nlohmann::json ready(const std::string &version) {
  return {{"phase", "ready"}, {"version", version}};
}

nlohmann::json restarting() { return {{"phase", "restarting"}}; }

} // namespace UpdateState
