# Installed package: flat public headers under include/vxlink, the exported targets
# vxlink::<library> and vxlinkConfig.cmake with a SameMajorVersion version file.
include(CMakePackageConfigHelpers)

install(FILES
  ${PROJECT_SOURCE_DIR}/include/courier.h
  ${PROJECT_SOURCE_DIR}/include/quotefeed.h
  ${PROJECT_SOURCE_DIR}/include/creditgate.h
  ${PROJECT_SOURCE_DIR}/contracts/mqi.h
  ${PROJECT_SOURCE_DIR}/contracts/fieldmap.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxlink)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vxlink)
install(EXPORT vxlinkTargets NAMESPACE vxlink:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vxlinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vxlinkConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vxlinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vxlinkConfig.cmake ${PROJECT_BINARY_DIR}/vxlinkConfigVersion.cmake
        DESTINATION ${config_dir})
