# Install rules and packages, built with CPack from one configured build tree:
#   cpack --preset release        (what `make package` runs)
#
# Linux: the installed layout is the one the executables look for beside themselves:
#   bin/zavo-rader, bin/zavo-local-proxy      the window and the window-less proxy
#   share/zavo-rader/ui/                      the web UI (ZAVO_UI_DIR only overrides it)
#   share/applications/com.zavo.vault.desktop, share/icons/hicolor/<size>/apps/com.zavo.vault.png
#   share/man/man1/<program>.1.gz, share/doc/<package>/{copyright,changelog.gz}
# and one Debian package per component: zavo-rader (the client) and zavo-vaultsim (the
# development vault server, never part of the client's package).
# macOS: the application bundle (UI files inside, in Contents/Resources/ui), signed again ad hoc
# after installation, in a disk image beside a link to /Applications.
#
# The version is the project's (project(VERSION) in the root CMakeLists.txt), everywhere.

set(ZAVO_PACKAGE_CONTACT "Zavo Rader maintainers <maintainers@zavo.example>" CACHE STRING
    "Maintainer named in the packages (\"Name <address>\")")

set(CPACK_PACKAGE_NAME zavo-rader)
set(CPACK_PACKAGE_VENDOR "Zavo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZAVO_PACKAGE_CONTACT})
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)

if(APPLE)
  if(TARGET zavo-rader)
    install(TARGETS zavo-rader BUNDLE DESTINATION . COMPONENT zavo-rader)
    # Installing rewrites the executable's load paths, which voids the signature the linker gave
    # it, and Apple silicon refuses to start unsigned code: sign the installed bundle again, ad hoc.
    install(CODE [[
      set(bundle "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Zavo Rader.app")
      execute_process(COMMAND codesign --force --deep --sign - "${bundle}" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "codesign could not sign ${bundle}")
      endif()
    ]] COMPONENT zavo-rader)
  endif()
  set(CPACK_GENERATOR DragNDrop)
  set(CPACK_PACKAGE_FILE_NAME "zavo-rader-${PROJECT_VERSION}-macos-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_DMG_VOLUME_NAME "Zavo Rader")
  include(CPack)
  return()
endif()

# Debian wants, per package, a copyright file, a changelog and manual pages for the programs,
# the latter two gzipped without a timestamp. Dates honour SOURCE_DATE_EPOCH.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP copyright_year "%Y" UTC)

# Configures `template` (@VAR@ only) into the build tree as `name`, gzipped when `name` ends in
# .gz, and installs it into `destination` of `component`.
function(zavo_install_configured template name destination component)
  set(out ${PROJECT_BINARY_DIR}/packaging/${component}/${name})
  string(REGEX REPLACE "\\.gz$" "" plain ${out})
  configure_file(${template} ${plain} @ONLY)
  if(NOT plain STREQUAL out)
    execute_process(COMMAND gzip -9 -n -c ${plain} OUTPUT_FILE ${out} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  install(FILES ${out} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# Installs the programs of one package, each with its manual page, and the package's documents.
function(zavo_install_package package)
  foreach(program IN LISTS ARGN)
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT ${package})
    zavo_install_configured(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/man/${program}.1 ${program}.1.gz
                            share/man/man1 ${package})
  endforeach()
  zavo_install_configured(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/copyright.in copyright
                          share/doc/${package} ${package})
  zavo_install_configured(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/changelog.in changelog.gz
                          share/doc/${package} ${package})
endfunction()

# The executables find share/zavo-rader from bin/ by this fixed relative path, so the two
# directories are named here rather than taken from GNUInstallDirs.
set(client_programs zavo-local-proxy)
if(TARGET zavo-rader)
  list(APPEND client_programs zavo-rader)
endif()
zavo_install_package(zavo-rader ${client_programs})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ui DESTINATION share/zavo-rader COMPONENT zavo-rader)
install(FILES ${PROJECT_SOURCE_DIR}/app/linux/com.zavo.vault.desktop
        DESTINATION share/applications COMPONENT zavo-rader)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/icons/hicolor DESTINATION share/icons
        COMPONENT zavo-rader)
# lintian takes the UI's index.html for stray documentation; it is the page the window shows.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/zavo-rader.lintian-overrides
        DESTINATION share/lintian/overrides RENAME zavo-rader COMPONENT zavo-rader)
if(TARGET zavo-vaultsim)
  zavo_install_package(zavo-vaultsim zavo-vaultsim)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # runtime dependencies from the binaries (dpkg-shlibdeps)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_ZAVO-RADER_PACKAGE_NAME zavo-rader)
set(CPACK_DEBIAN_ZAVO-RADER_PACKAGE_SECTION graphics)
# Opening and revealing vault files goes through xdg-open.
set(CPACK_DEBIAN_ZAVO-RADER_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_ZAVO-RADER_DESCRIPTION "desktop client of a studio's artwork library
Zavo Rader shows the studio's artwork library (the vault) in one window:
search, filter, inspect and tag artwork, collect it for export, and open or
reveal the files through the local mount of the studio's NAS.
.
It serves the library's web UI from a loopback proxy on 127.0.0.1:1420 that
forwards API requests to the studio's vault server.")

set(CPACK_DEBIAN_ZAVO-VAULTSIM_PACKAGE_NAME zavo-vaultsim)
set(CPACK_DEBIAN_ZAVO-VAULTSIM_PACKAGE_SECTION devel)
# The sample library's pictures are titled in DejaVu Sans.
set(CPACK_DEBIAN_ZAVO-VAULTSIM_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_DEBIAN_ZAVO-VAULTSIM_DESCRIPTION "development vault server for Zavo Rader
A compact stand-in for a studio's vault server, for developing and testing
the Zavo Rader client: it serves the vault API over HTTP from an SQLite
catalogue and renders previews with libvips, with a generated sample library.
It is not meant for production use.")

include(CPack)
