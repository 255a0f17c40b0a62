#pragma once
// The one JSON document that --json prints. Names and addresses come from
// settings files and command lines, so they need not be UTF-8: each byte
// sequence that is not valid UTF-8 is written as U+FFFD, which keeps the
// output valid JSON whatever was stored.

#include <nlohmann/json.hpp>
#include <string>

namespace quorvex::cli {

std::string jsonText(const nlohmann::ordered_json& document);

} // namespace quorvex::cli
