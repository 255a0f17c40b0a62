#pragma once
// The NTS state of one server kept between runs: the two keys of its last
// key exchange, the cookies not yet spent and the NTP server and port it
// named. One file per server in the state folder, readable by its owner only
// (the keys open every reply), replaced whole on each save. File and folder
// are reached as TrustedPath reaches them: a file or folder that another user
// planted, a link of theirs or a FIFO is not used, and the folder is 0700.

#include "engine/nts/nts_ke_client.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex::nts {

class NtsCookieStore {
public:
    // folder: where the files live; empty keeps nothing. exchange: the key
    // exchange server ("host:port"); a file made for another is not used.
    NtsCookieStore(std::filesystem::path folder, std::string serverName, std::string exchange);

    // The kept keys with at least one cookie, or empty.
    std::optional<NtsKeys> load() const;
    // Writes keys and cookies atomically, mode 0600; with no cookies left the
    // file goes. False when it could not be written.
    bool save(const NtsKeys& keys) const;
    void forget() const;

    std::filesystem::path path() const;

private:
    std::filesystem::path m_folder;
    std::string m_serverName;
    std::string m_exchange;
};

} // namespace quorvex::nts
