# The files through which the system runs and trusts the service: the unit,
# its entry among the NTP units, its system user and group, the polkit
# actions and rule, and the bus policy. Each goes where its reader looks,
# whatever CMAKE_INSTALL_PREFIX says: systemd, timedated, polkitd and
# dbus-daemon never look under /usr/local/share, so an install with the
# default prefix would otherwise leave them unread. The folders come from the
# readers' pkg-config files where those are installed, else from where
# Debian's and most distributions' readers look; each is a cache variable a
# packager may set.

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(QUORVEX_SYSTEMD_UNIT_DIR_DEFAULT systemd systemdsystemunitdir)
  pkg_get_variable(QUORVEX_SYSUSERS_DIR_DEFAULT systemd sysusersdir)
  pkg_get_variable(QUORVEX_SYSTEMD_UTIL_DIR systemd systemdutildir)
  pkg_get_variable(QUORVEX_POLKIT_ACTION_DIR_DEFAULT polkit-gobject-1 actiondir)
endif()
if(NOT QUORVEX_SYSTEMD_UNIT_DIR_DEFAULT)
  set(QUORVEX_SYSTEMD_UNIT_DIR_DEFAULT /usr/lib/systemd/system)
endif()
if(NOT QUORVEX_SYSUSERS_DIR_DEFAULT)
  set(QUORVEX_SYSUSERS_DIR_DEFAULT /usr/lib/sysusers.d)
endif()
if(QUORVEX_SYSTEMD_UTIL_DIR)
  set(QUORVEX_NTP_UNITS_DIR_DEFAULT ${QUORVEX_SYSTEMD_UTIL_DIR}/ntp-units.d)
else()
  set(QUORVEX_NTP_UNITS_DIR_DEFAULT /usr/lib/systemd/ntp-units.d)
endif()
if(QUORVEX_POLKIT_ACTION_DIR_DEFAULT)
  # polkit-gobject-1 names only the actions' folder; the rules sit beside it.
  cmake_path(GET QUORVEX_POLKIT_ACTION_DIR_DEFAULT PARENT_PATH polkitDataDir)
  set(QUORVEX_POLKIT_RULES_DIR_DEFAULT ${polkitDataDir}/rules.d)
else()
  set(QUORVEX_POLKIT_ACTION_DIR_DEFAULT /usr/share/polkit-1/actions)
  set(QUORVEX_POLKIT_RULES_DIR_DEFAULT /usr/share/polkit-1/rules.d)
endif()

set(QUORVEX_SYSTEMD_UNIT_DIR "${QUORVEX_SYSTEMD_UNIT_DIR_DEFAULT}" CACHE PATH
  "Where the systemd service unit is installed")
set(QUORVEX_SYSUSERS_DIR "${QUORVEX_SYSUSERS_DIR_DEFAULT}" CACHE PATH
  "Where systemd-sysusers reads which users and groups to create")
set(QUORVEX_NTP_UNITS_DIR "${QUORVEX_NTP_UNITS_DIR_DEFAULT}" CACHE PATH
  "Where systemd-timedated reads which units are NTP services")
set(QUORVEX_POLKIT_ACTION_DIR "${QUORVEX_POLKIT_ACTION_DIR_DEFAULT}" CACHE PATH
  "Where polkitd reads actions")
set(QUORVEX_POLKIT_RULES_DIR "${QUORVEX_POLKIT_RULES_DIR_DEFAULT}" CACHE PATH
  "Where polkitd reads rules")
set(QUORVEX_DBUS_SYSTEM_POLICY_DIR /usr/share/dbus-1/system.d CACHE PATH
  "Where dbus-daemon reads the system bus's policies")

# The unit names the installed program.
configure_file(contrib/quorvex-sync.service.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvex-sync.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvex-sync.service
  DESTINATION ${QUORVEX_SYSTEMD_UNIT_DIR} COMPONENT sync)
# `timedatectl set-ntp true` picks the unit through this list.
install(FILES contrib/50-quorvex-sync.list DESTINATION ${QUORVEX_NTP_UNITS_DIR} COMPONENT sync)
# The service's user and the group quorvex, where systemd-sysusers runs (the
# Debian package's postinst applies the same file, or uses adduser).
install(FILES contrib/quorvex.sysusers DESTINATION ${QUORVEX_SYSUSERS_DIR}
  RENAME quorvex.conf COMPONENT sync)
# What the service asks polkit, and what members of the group quorvex may do
# without a password.
install(FILES contrib/example.velmarin.quorvex.policy DESTINATION ${QUORVEX_POLKIT_ACTION_DIR}
  COMPONENT sync)
install(FILES contrib/50-quorvex.rules DESTINATION ${QUORVEX_POLKIT_RULES_DIR} COMPONENT sync)
# Who may own the service's name on the system bus and call it; the interface
# for those who talk to it (under the prefix: nothing reads it at run time).
install(FILES contrib/example.velmarin.Quorvex1.conf DESTINATION ${QUORVEX_DBUS_SYSTEM_POLICY_DIR}
  COMPONENT sync)
install(FILES contrib/example.velmarin.Quorvex1.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces COMPONENT sync)
