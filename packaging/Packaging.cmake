# Installation and the Debian packages: "mireva" (the desktop program) and "mireva-server" (the
# cloud service with its systemd unit). `cpack -G DEB` in a build folder makes both.
include(GNUInstallDirs)

set(MIREVA_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(components)

if(TARGET mireva)
  list(APPEND components desktop)
  install(TARGETS mireva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  # Plugins the program loads on first use, from here when none is next to the program.
  get_property(plugins GLOBAL PROPERTY MIREVA_PLUGINS)
  foreach(plugin IN LISTS plugins)
    install(TARGETS ${plugin} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/mireva COMPONENT desktop)
  endforeach()
  # Named by the application id, as desktop entries and AppStream expect. Autostart is the
  # program's own setting, so the package brings no autostart entry.
  install(FILES ${MIREVA_PACKAGING_DIR}/com.halvane.korvix.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/assets/icons/mireva.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME com.halvane.korvix.svg COMPONENT desktop)
  configure_file(${MIREVA_PACKAGING_DIR}/com.halvane.korvix.metainfo.xml
                 ${PROJECT_BINARY_DIR}/packaging/com.halvane.korvix.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/com.halvane.korvix.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
endif()

if(TARGET mireva-server)
  list(APPEND components server)
  install(TARGETS mireva-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${MIREVA_PACKAGING_DIR}/mireva-server.service DESTINATION /lib/systemd/system COMPONENT server)
  # The settings may hold secrets: root only (systemd reads them before it drops to the service's user).
  install(FILES ${MIREVA_PACKAGING_DIR}/mireva-server.env DESTINATION /etc/mireva-server
          PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT server)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/deploy.md ${PROJECT_SOURCE_DIR}/docs/api.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mireva-server COMPONENT server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mireva)
set(CPACK_PACKAGE_VENDOR "Halvane")
set(CPACK_PACKAGE_CONTACT "Mireva developers <dev@mireva.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description begins with its own summary line (else the project's is put first).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME mireva)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION utils)
# The update hand-off installs a downloaded package through pkexec and apt-get.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
    "Personal to-do application with a cloud account\nTasks with priorities, days, tags, countdowns and SMS reminders, rich-text notes and a focus timer, synced with a Mireva account; a task widget at the screen edge, a tray icon and global shortcuts.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME mireva-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/server/postinst ${PROJECT_BINARY_DIR}/packaging/server/prerm
    ${PROJECT_BINARY_DIR}/packaging/server/postrm ${PROJECT_BINARY_DIR}/packaging/server/conffiles)
foreach(script postinst prerm postrm conffiles)
  configure_file(${MIREVA_PACKAGING_DIR}/deb/server-${script} ${PROJECT_BINARY_DIR}/packaging/server/${script} COPYONLY)
endforeach()
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "Cloud service of the Mireva to-do application\nAccounts and sign-in, task and note synchronisation, SMS reminders, team collaboration and a live event stream over HTTP/JSON, on SQLite or PostgreSQL; also serves the desktop program's update packages.")

include(CPack)

# Builds both packages, installs them on this machine, starts the service from its unit's
# command line and removes them again. Needs root; labelled so it can be left out.
if(MIREVA_BUILD_TESTS AND TARGET mireva AND TARGET mireva-server)
  add_test(NAME packaging.deb
           COMMAND bash ${MIREVA_PACKAGING_DIR}/test-packages.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(packaging.deb PROPERTIES LABELS "packaging;root" TIMEOUT 240 SKIP_RETURN_CODE 77
                                                RUN_SERIAL ON)
endif()
