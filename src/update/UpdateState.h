#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The state dictionaries the page receives, by their "phase".
namespace UpdateState {

nlohmann::json idle();
nlohmann::json checking();
// The notes with every em dash and then every en dash replaced by "-".
nlohmann::json available(const std::string &version, const std::string &notes);
nlohmann::json current(const std::string &version);
nlohmann::json error(const std::string &message);
// A failed install with `version` still staged: "error" with "staged" set to
// the version, so that the page offers the install again.
nlohmann::json installError(const std::string &message,
                            const std::string &version);
// `progress` from 0 to 1.
nlohmann::json downloading(const std::string &version, double progress);
nlohmann::json verifying(const std::string &version);
nlohmann::json ready(const std::string &version);
nlohmann::json restarting();

} // namespace UpdateState
