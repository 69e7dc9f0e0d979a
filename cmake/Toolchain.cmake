# Language levels, warnings and the two build flavours of the test command.
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

option(VXLINK_ASSERTIONS "Keep assert() in optimised builds" OFF)
option(VXLINK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VXLINK_BENCH "Build the benchmarks under bench/" ON)
option(BUILD_TESTING "Build the tests" ON)
# Off, the build needs no test libraries: neither GoogleTest nor Google Benchmark is looked for.
option(VXLINK_TESTS "Build the tests and the benchmarks" ON)

option(VXLINK_WERROR "Make every compiler warning in the project's own code an error" OFF)

add_compile_options(-Wall -Wextra -Wformat=2 -Wshadow)
if(VXLINK_WERROR)
  add_compile_options(-Werror)
endif()

if(VXLINK_ASSERTIONS)
  string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
endif()

if(VXLINK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

include(GNUInstallDirs)
if(VXLINK_TESTS AND BUILD_TESTING)
  enable_testing()
endif()
