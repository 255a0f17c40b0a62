# Debian packages with `cpack -G DEB`: quorvex (the window) and quorvex-sync
# (the headless program and its service, without Qt). Dependencies on shared
# libraries come from dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "Velmarin Software")
set(CPACK_PACKAGE_CONTACT "Velmarin Software <support@velmarin.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps the computer's clock in step with network time servers")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.velmarin.example/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The packages install under the prefix the build was configured for (cpack's
# own default for DEB is /usr): the unit's ExecStart and the path the Help
# buttons search were made from it.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL sync)
if(QUORVEX_BUILD_UI)
  list(APPEND CPACK_COMPONENTS_ALL desktop)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# GPL-3.0-or-later: the licence is in each package's /usr/share/doc/<package>/copyright.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmarin Software <support@velmarin.example>")

set(CPACK_DEBIAN_SYNC_PACKAGE_NAME quorvex-sync)
set(CPACK_DEBIAN_SYNC_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_SYNC_DESCRIPTION "Keeps the clock in step with network time servers, without a window
 quorvex-sync asks SNTP time servers for the time and sets the system clock:
 once, for scripts, or as the system's time service on an adaptive schedule
 (timedatectl set-ntp true selects it). Members of the group quorvex, which
 this package creates, may set the clock through systemd-timedated.
 Licence: GPL-3.0-or-later.")
# adduser for the postinst; polkit, which reads the rule, only where the
# group is to be used.
set(CPACK_DEBIAN_SYNC_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SYNC_PACKAGE_SUGGESTS "polkitd")
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/contrib/debian/postinst)
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME quorvex)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "Keeps the clock in step with network time servers
 Velmarin Quorvex regularly synchronises the computer's clock to a time
 server on the local network or on the Internet (SNTP), at a fixed interval
 or as often as the clock's drift requires. A Qt window edits the servers and
 the schedule and shows statistics, a drift chart and an event log; an icon in
 the notification area shows whether updates succeed.
 Licence: GPL-3.0-or-later.")
# Beyond the libraries it links: the platform plugins that draw the window,
# the SVG icon engine (in libqt6svg6, which it links too), and the icon theme
# folders.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins, hicolor-icon-theme")
# Qt's own translations, so that its standard buttons and dialogs speak the
# language of the window's.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS "quorvex-sync")

include(CPack)
