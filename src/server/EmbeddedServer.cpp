#include "server/EmbeddedServer.h"

namespace {

std::string parentFolder(const std::string &path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

ServerLaunchPlan planServerLaunch(platform::Bundle &bundle,
                                  platform::Files &files) {
  std::string bundlePath = bundle.bundlePath();
  std::string script;
  if (auto resources = bundle.resourcePath()) {
    std::string preferred = *resources + "/app/server.mjs";
    if (files.isFile(preferred))
      script = preferred;
  }
  if (script.empty())
    script = parentFolder(bundlePath) + "/server.mjs";

  ServerLaunchPlan plan;
  std::string runtime = bundlePath + "/Contents/Helpers/Node";
  if (files.isExecutableFile(runtime)) {
    plan.executable = runtime;
    plan.arguments = {script};
  } else {
    plan.executable = "/usr/bin/env";
    plan.arguments = {"node", script};
  }
  plan.workingDirectory = parentFolder(script);
  return plan;
}

std::map<std::string, std::string>
serverEnvironment(const std::map<std::string, std::string> &application,
                  const std::string &token,
                  const std::string &attachmentsFolder) {
  static const char *const copied[] = {"HOME",  "USER",   "LOGNAME", "PATH",
                                       "SHELL", "TMPDIR", "LANG",    "TZ"};
  std::map<std::string, std::string> env;
  for (const char *name : copied) {
    if (auto it = application.find(name); it != application.end())
      env.insert(*it);
  }
  for (const auto &[name, value] : application) {
    if (name.starts_with("LC_"))
      env[name] = value;
  }
  // The server keeps the roster and usage files where the application keeps
  // its settings; a relative value is invalid and not passed on.
  if (auto it = application.find("XDG_CONFIG_HOME");
      it != application.end() && it->second.starts_with('/'))
    env.insert(*it);
  env["ZARVO_RAZOD_ATTACHMENTS_DIR"] = attachmentsFolder;
  env["ZARVO_RAZOD_AUTH_TOKEN"] = token;
  env["ZARVO_RAZOD_EXIT_WITH_PARENT"] = "1";
  return env;
}
