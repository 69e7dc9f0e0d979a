# vxlink_library(NAME
#                SOURCES file...              C++ sources of the library
#                EXPORTS pattern...           symbol patterns the shared object exports (version script)
#                [LINK target...]             libraries it depends on publicly (vxlink targets or imported ones)
#                [PRIVATE_LINK target...]     libraries used only inside
#                [PC_REQUIRES name...]        pkg-config modules a consumer needs too
#                [PC_LIBS_PRIVATE flags...]   extra flags for static consumers in the .pc file
#                DESCRIPTION text)
#
# Builds NAME_objects (an OBJECT library that tests link to reach internals), NAME_internal_headers
# (the include path of those internals) and NAME, the shared library made of those objects and the
# internal helpers of common/. The version script keeps the dynamic symbol table to the public
# names: without it, template instantiations from the standard library would leak out with default
# visibility.
function(vxlink_library name)
  cmake_parse_arguments(ARG "" "DESCRIPTION"
                        "SOURCES;EXPORTS;LINK;PRIVATE_LINK;PC_REQUIRES;PC_LIBS_PRIVATE" ${ARGN})

  # NAME_internal_headers: the library's own folder on the include path, for its sources and for
  # the tests, tools and benchmarks that reach its internal headers.
  add_library(${name}_internal_headers INTERFACE)
  target_include_directories(${name}_internal_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/contracts>)
  target_link_libraries(${name}_objects PUBLIC vxlink_common ${ARG_LINK}
                        PRIVATE ${name}_internal_headers ${ARG_PRIVATE_LINK})

  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  list(JOIN ARG_EXPORTS "; " patterns)
  file(WRITE "${map}" "{\n  global: ${patterns};\n  local: *;\n};\n")

  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${name}_objects vxlink_common ${ARG_PRIVATE_LINK}
                                PUBLIC ${ARG_LINK})
  target_include_directories(${name} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/contracts>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vxlink>)
  # Every symbol resolved at link time; but clang leaves the sanitizers' runtime out of shared
  # objects (the program brings it), so its sanitized builds cannot ask for that.
  set(no_undefined $<$<NOT:$<AND:$<CXX_COMPILER_ID:Clang>,$<BOOL:${VXLINK_SANITIZE}>>>:LINKER:--no-undefined>)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}" ${no_undefined})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${name}
    # The libraries find each other beside themselves, wherever the tree is installed; the linker
    # uses the same path to resolve them when a consumer links only the library it calls.
    INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS "${map}")
  add_library(vxlink::${name} ALIAS ${name})

  # The versioned shared object is the runtime package's, the unversioned link name the -dev's.
  install(TARGETS ${name} EXPORT vxlinkTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxlink)

  # The .pc file finds its prefix relative to itself, so an installed tree can be moved.
  file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${ARG_DESCRIPTION}")
  list(JOIN ARG_PC_REQUIRES " " PC_REQUIRES)
  list(JOIN ARG_PC_LIBS_PRIVATE " " PC_LIBS_PRIVATE)
  # A program linked with `pkg-config --libs` must also find the libraries when it runs: outside
  # the directories the system searches anyway, the flags carry an rpath to the installed libdir.
  set(PC_RPATH "")
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
    set(PC_RPATH "-Wl,-rpath,\${libdir} ")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  set_property(GLOBAL APPEND PROPERTY VXLINK_LIBRARIES ${name})
endfunction()

# vxlink_test(NAME SOURCES file... LINK target... [LABELS label...] [BROKER | BROKER_CASES filter])
# A GoogleTest program whose cases are registered one by one with CTest. The cases that need the
# test broker (scripts/test-broker.sh) carry the label "broker" instead of LABELS, so that
# `ctest -LE broker` runs without one: all of them with BROKER, those the gtest filter names with
# BROKER_CASES (for example "*/amqp", the broker instance of cases run on every backend). One
# label each: the discovered cases' properties are written out unquoted, so a list of labels
# would not survive. Every case carries the label of its folder besides (tests/CMakeLists.txt).
function(vxlink_test name)
  cmake_parse_arguments(ARG "BROKER" "BROKER_CASES" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_BROKER)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS broker)
  elseif(ARG_BROKER_CASES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_BROKER_CASES}"
                         PROPERTIES LABELS "${ARG_LABELS}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_BROKER_CASES}"
                         PROPERTIES LABELS broker)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
