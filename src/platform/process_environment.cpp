/*
 * Decides what the program takes from its environment: variable() hides every variable under
 * secure execution for a user other than root, and the other queries build on it, so homeFolder()
 * falls back to the account database and systemBusAddress() comes back empty then.
 */
#include "platform/process_environment.h"

namespace quorvex {

ProcessEnvironment::ProcessEnvironment(std::map<std::string, std::string, std::less<>> variables,
                                       Identity identity)
    : m_variables(std::move(variables)), m_identity(std::move(identity)) {}

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
    if (overridesIgnored()) {
        return std::nullopt;
    }
    const auto found = m_variables.find(name);
    if (found == m_variables.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool ProcessEnvironment::overridesIgnored() const {
    // Root under secure execution still reads its environment.
    return m_identity.secureExecution && m_identity.realUid != 0;
}

bool ProcessEnvironment::mayChooseWhatSetsTheClock() const {
    return !overridesIgnored() || m_identity.inTrustedGroup;
}

std::optional<std::string> ProcessEnvironment::systemBusAddress() const {
    return variable("QUORVEX_SYSTEM_BUS_ADDRESS");
}

std::filesystem::path ProcessEnvironment::homeFolder() const {
    // An empty HOME counts as unset and falls through to the account's folder.
    if (const auto home = variable("HOME"); home && !home->empty()) {
        return *home;
    }
    // No HOME (a service, a cleared environment), or one not believed.
    if (!m_identity.accountHome.empty()) {
        return m_identity.accountHome;
    }
    return "/";
}

} // namespace quorvex
