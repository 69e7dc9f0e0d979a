# Installed package: flat public headers under include/vxlink, the exported targets
# vxlink::<library> and vxlinkConfig.cmake with a SameMajorVersion version file; and the Debian
# packages that CPack makes of the install components:
#   runtime -> libvxlink2      the shared libraries
#   dev     -> libvxlink-dev   headers, link names, .pc files, CMake package files
#   tools   -> vxlink-tools    mqadmin, the example programs, their man pages, bash completion
#   doc     -> vxlink-doc      the documents and the sample configuration and descriptor files
include(CMakePackageConfigHelpers)

install(FILES
  ${PROJECT_SOURCE_DIR}/include/courier.h
  ${PROJECT_SOURCE_DIR}/include/quotefeed.h
  ${PROJECT_SOURCE_DIR}/include/creditgate.h
  ${PROJECT_SOURCE_DIR}/contracts/mqi.h
  ${PROJECT_SOURCE_DIR}/contracts/fieldmap.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxlink COMPONENT dev)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vxlink)
install(EXPORT vxlinkTargets NAMESPACE vxlink:: DESTINATION ${config_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vxlinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vxlinkConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vxlinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vxlinkConfig.cmake ${PROJECT_BINARY_DIR}/vxlinkConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT dev)

# Debian packages: configure with -DCMAKE_INSTALL_PREFIX=/usr (so the libraries go to the
# multiarch directory), build, then `cpack -G DEB` in the build directory.
set(vxlink_packages runtime libvxlink2 dev libvxlink-dev tools vxlink-tools doc vxlink-doc)

# Every package carries the licence as its copyright file.
set(remaining ${vxlink_packages})
while(remaining)
  list(POP_FRONT remaining component package)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          RENAME copyright COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vxlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vxlink")
set(CPACK_PACKAGE_CONTACT "vxlink maintainers <vxlink@localhost>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it in front of every package's own
# description, and each package would show the same summary line.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools doc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vxlink.invalid")

# The runtime's dependencies come from its shared objects (SQLite, pugixml, rabbitmq-c, the C++
# runtime); mqadmin needs the same ones, so the other packages depend on the runtime alone.
set(exact_runtime "libvxlink2 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so that a program built against the libraries depends on this version or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "vxlink shared libraries for banking back-office messaging
courier (transport), quotefeed (FX rates), creditgate (credit limits), fieldmap (XML bodies)
and mqi (message-queue client with an embedded queue manager and a RabbitMQ backend).")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${exact_runtime}")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "vxlink development files
C headers, pkg-config files and CMake package files (find_package(vxlink 2)).")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${exact_runtime}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "vxlink-doc, sqlite3")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "vxlink administration tool, monitor and example programs
mqadmin creates queue managers, defines queues and reads, moves and dumps messages;
vxlink-monitor serves the metrics and a live page of a queue manager; the example programs send
and receive FX rates and credit requests.")
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_DESCRIPTION "vxlink documentation and sample configuration
Getting started, configuration reference, status and reason codes, operation, troubleshooting,
and sample initialization and descriptor files.")
include(CPack)
