#pragma once
// Helpers for the page tests: servers put in the settings file (pages reload
// the list from there when they initialise), and widgets found by name.

#include "config/ini_document.h"
#include "config/server_list.h"
#include "config/settings_store.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace quorvex::ui::testing {

inline ServerRecord makeServer(const std::string& name, const std::string& address,
                               std::int32_t priority = 5) {
    ServerRecord record;
    record.ServerName = name;
    record.ServerAddress = address;
    record.Priority = priority;
    return record;
}

// Replaces the servers in the settings file.
inline void storeServers(SettingsStore& store, std::initializer_list<ServerRecord> records) {
    ServerList list;
    for (const ServerRecord& record : records) {
        list.insertServer(record);
    }
    const auto error = store.write([&list](IniDocument& doc) { list.save(doc); });
    ASSERT_FALSE(error.has_value()) << *error;
}

template <typename T> T* child(QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control named " << name;
    return found;
}

// Names of the servers in list order.
inline std::vector<std::string> serverNames(const ServerList& list) {
    std::vector<std::string> names;
    for (const ServerRecord& record : list.snapshot()) {
        names.push_back(record.ServerName);
    }
    return names;
}

} // namespace quorvex::ui::testing
