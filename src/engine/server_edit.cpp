/*
 * Validates user edits of the server list and merges them into it. Each check returns a complaint
 * text, empty when nothing is wrong. checkServerEdit runs the checks in field order and stops at
 * the first complaint. applyServerEdit merges a checked edit into the record found under the
 * edit's key, or into a fresh record, and re-inserts it under the list's lock. Both steps trim the
 * key and the address the same way, so the check sees what will be stored.
 */
#include "engine/server_edit.h"

#include "config/printable_text.h"
#include "config/server_list.h"
#include "engine/time_query.h"

namespace quorvex {

namespace {

// Strips only spaces and tabs. A text made of nothing else yields an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A setting that was not given draws no complaint.
std::string checkNumber(const char* what, const std::optional<int>& value,
                        ServerNumberRange range) {
    return value ? checkServerNumber(what, *value, range) : std::string();
}

} // namespace

std::string ServerEdit::key() const {
    const std::string given = trimmed(name);
    // With both a blank name and no address given, the key is empty, which checkServerEdit treats
    // as a missing address.
    return given.empty() && address ? trimmed(*address) : given;
}

std::string checkStorableServerText(const std::string& text, const char* what) {
    if (hasControlCharacters(text)) {
        return std::string("the server ") + what + " '" + printableText(text) +
               "' contains control characters";
    }
    // A text that cutRecordText would shorten is too long for a record.
    if (cutRecordText(text) != text) {
        return std::string("the server ") + what + " '" + printableText(text) +
               "' is longer than " + std::to_string(ServerRecord::MaxTextLength) + " characters";
    }
    return {};
}

std::string checkServerAddress(const std::string& address) {
    if (address.empty()) {
        return "the server address cannot be blank";
    }
    if (std::string complaint = checkStorableServerText(address, "address"); !complaint.empty()) {
        return complaint;
    }
    const auto endpoint = parseServerEndpoint(address);
    // Every parse failure is reported as a bad port, since the blank case was already refused
    // above.
    if (!endpoint) {
        return "the port of '" + printableText(address) + "' must be a number from 1 to 65535";
    }
    if (endpoint->host.empty()) {
        return "the server address '" + printableText(address) + "' has no host";
    }
    return {};
}

std::string checkServerNumber(const char* what, long long value, ServerNumberRange range) {
    // The value is a long long, so a number outside int's range is still compared and printed as
    // given.
    if (value >= range.low && value <= range.high) {
        return {};
    }
    return std::string(what) + " must be a whole number from " + std::to_string(range.low) +
           " to " + std::to_string(range.high) + ", not " + std::to_string(value);
}

std::string checkServerEdit(const ServerEdit& edit, const ServerList* list) {
    // Two names that differ only in a control character would become one
    // record at the next save, and such a name could move a terminal's cursor.
    if (hasControlCharacters(edit.name)) {
        return "the server name '" + printableText(edit.name) + "' contains control characters";
    }
    if (edit.address) {
        // Checked as given: blanks around it would make another server's address.
        if (std::string complaint = checkServerAddress(trimmed(*edit.address));
            !complaint.empty()) {
            return complaint;
        }
    } else if (list == nullptr || edit.key().empty() || !list->lookupServer(edit.key())) {
        return "the server address cannot be blank";
    }
    // All four complaints are built before the first non-empty one is returned, so their order
    // here sets which one is reported.
    for (std::string complaint :
         {checkNumber("the priority", edit.priority, PriorityRange),
          checkNumber("the timeout", edit.timeout, TimeoutRange),
          checkNumber("the retry count", edit.retryCount, RetryCountRange),
          checkNumber("the NTS key exchange port", edit.ntsKePort, PortRange)}) {
        if (!complaint.empty()) {
            return complaint;
        }
    }
    // A line break would end the value in the settings file.
    if (edit.ntsCaFile && hasControlCharacters(*edit.ntsCaFile)) {
        return "the NTS certificate file '" + printableText(*edit.ntsCaFile) +
               "' contains control characters";
    }
    return {};
}

ServerEditResult applyServerEdit(ServerList& list, const ServerEdit& edit) {
    const std::string key = edit.key();
    ServerEditResult result;
    std::lock_guard lock(list.lock());
    // The lookup and the insert run under one lock, so the merge starts from the record as it is
    // stored at that moment.
    if (const std::optional<ServerRecord> existing = list.lookupServer(key)) {
        // Its history stays: counters, last outcome, and the cached address
        // unless the address itself changed.
        result.existed = true;
        result.record = *existing;
        // The cached addresses are cleared only when an address is given and differs from the
        // stored one after trimming.
        if (edit.address && result.record.ServerAddress != trimmed(*edit.address)) {
            result.record.IPAddress = 0;
            result.record.IPv6Address.clear();
            result.record.IPv6First = 0;
        }
    }
    ServerRecord& record = result.record;
    record.ServerName = cutRecordText(key);
    if (edit.address) {
        record.ServerAddress = trimmed(*edit.address);
    }
    // A missing value keeps the existing record's setting, or a new record's default.
    record.Priority = edit.priority.value_or(record.Priority);
    record.Timeout = edit.timeout.value_or(record.Timeout);
    record.RetryCount = edit.retryCount.value_or(record.RetryCount);
    if (edit.ignoreQuality) {
        record.IgnoreQuality = *edit.ignoreQuality ? 1 : 0;
    }
    if (edit.nts) {
        record.NTS = *edit.nts ? 1 : 0;
    }
    record.NtsKePort = edit.ntsKePort.value_or(record.NtsKePort);
    record.NtsCaFile = edit.ntsCaFile.value_or(record.NtsCaFile);
    // Re-inserting puts a changed priority in its place in the order.
    result.stored = list.insertServer(record);
    return result;
}

} // namespace quorvex
