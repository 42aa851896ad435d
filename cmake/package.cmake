# The release package: `cmake --build <build> --target package` writes
# tallowmere-<version>-win64.zip (tallowmere.exe, README.md, LICENSE, flat,
# the exe stripped) and tallowmere-<version>-win64.zip.sha256 beside it into
# the build folder. Windows build only.
#
# Everything that goes into the archive is installed under the component
# "program"; CPack packs that component alone, so an install() rule anywhere
# else (a test fake, a library pulled in by add_subdirectory) can never slip
# into the release.
if(NOT WIN32)
  return()
endif()

install(TARGETS tallowmere RUNTIME DESTINATION . COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT program)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tallowmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tallowmere-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_MONOLITHIC_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
# The build folder's own files (tests, fakes) are never packed as sources.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
