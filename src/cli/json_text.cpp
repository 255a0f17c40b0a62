/*
 * Writes the document compactly on one line, keeping non-ASCII characters as UTF-8.
 */
#include "cli/json_text.h"

namespace quorvex::cli {

std::string jsonText(const nlohmann::ordered_json& document) {
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace quorvex::cli
