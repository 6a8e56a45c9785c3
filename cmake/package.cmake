# The Debian package of velmora: `cpack -G DEB` in a build directory whose
# default target has been built. It holds /usr/bin/velmora, the manual pages and
# the completion scripts (the install component "velmora"; velmora-sandbox stays
# out), and depends on the Debian packages of the shared libraries the program
# links, as dpkg-shlibdeps finds them.
set(VELMORA_PACKAGE_MAINTAINER "velmora developers <velmora@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

string(REGEX REPLACE "^v" "" velmora_package_version "${VELMORA_VERSION}")
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION "${velmora_package_version}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for Microsoft 365 mail, calendars, contacts and tasks")
set(CPACK_PACKAGE_DESCRIPTION
    "velmora reads, sends, drafts, moves, categorises and deletes mail, synchronises and watches\n"
    "folders, and manages calendar events, contacts and To Do tasks through the Microsoft Graph\n"
    "API, for several signed-in accounts. Every command prints one line of JSON (or text, or an\n"
    "aligned table), which makes it fit for scripts and AI agents.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velmora)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# HTTPS needs the CA certificates. The sign-in opens the browser through xdg-open,
# which every desktop has; on a server velmora prints the link instead, and a
# recommended xdg-utils would bring in X11 for nothing, so it is only suggested.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, xdg-utils")
include(CPack)
