# Run by cpack while it stages the package (CPACK_INSTALL_SCRIPTS): adds what a plain
# cmake --install leaves out. cpack stages through DESTDIR, which file(INSTALL) puts in front of
# every destination, so the destinations below are the installed system's own paths.
if("$ENV{DESTDIR}" STREQUAL "")
  message(FATAL_ERROR "PackageFiles.cmake runs inside cpack, which stages through DESTDIR")
endif()
set(src "${CPACK_TALO_SOURCE_DIR}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The USB rule where udev reads it.
file(INSTALL "${src}/data/udev/70-talo-usb.rules" DESTINATION "${CPACK_TALO_UDEV_RULES_DIR}"
     FILE_PERMISSIONS ${readable})

# The exporter's unit where systemd reads a package's units. It is shipped, never enabled or
# started by the package: a machine serves printer health only when its administrator says so.
file(INSTALL "${src}/data/deb/talo-exporter.service" DESTINATION "${CPACK_TALO_SYSTEMD_UNIT_DIR}"
     FILE_PERMISSIONS ${readable})

# Every Debian package carries its copyright notice and a changelog, compressed as Debian does
# (gzip -9n: no name or time in the header). The changelog is written beside the staged tree,
# never into it directly: only file(INSTALL) knows about DESTDIR.
set(doc "${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(INSTALL "${src}/data/deb/copyright" DESTINATION "${doc}" FILE_PERMISSIONS ${readable})
set(work "$ENV{DESTDIR}.doc")
file(REMOVE_RECURSE "${work}")
# SOURCE_DATE_EPOCH, when set, fixes the date (string(TIMESTAMP) honours it).
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${work}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * talo, talo-cli and talo-printer-sim, their manual pages, the desktop entry
    and icon, the udev rule that opens QUELDOR USB printers to the user at
    the seat, and a systemd unit for talo-cli exporter, not enabled.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
execute_process(COMMAND gzip -9nf "${work}/changelog" RESULT_VARIABLE gz)
if(NOT gz EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${work}/changelog")
endif()
file(INSTALL "${work}/changelog.gz" DESTINATION "${doc}" FILE_PERMISSIONS ${readable})
file(REMOVE_RECURSE "${work}")
