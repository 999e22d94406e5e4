# Shared compiler settings and third-party locations for both targets.
find_package(Threads REQUIRED)

# ccache hashes the paths of a compile command; with the source folder as its base they are
# relative, so clones and worktrees in other folders share what any of them compiled.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()
find_package(ZLIB REQUIRED)
include(TablariumUnity)

add_library(tablarium_options INTERFACE)
option(TABLARIUM_WERROR "Treat compiler warnings as errors" OFF)
target_compile_options(tablarium_options INTERFACE -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wshadow -Wconversion -Wsign-conversion -Wpedantic -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual>)
if(TABLARIUM_WERROR)
  # gcc's maybe-uninitialized analysis changes with the optimisation level and gives false
  # alarms on std::optional at -O1; it stays a warning.
  target_compile_options(tablarium_options INTERFACE -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=maybe-uninitialized>)
endif()
target_link_libraries(tablarium_options INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(tablarium_options INTERFACE
    WINVER=0x0A00 _WIN32_WINNT=0x0A00 UNICODE _UNICODE
    WIDL_EXPLICIT_AGGREGATE_RETURNS __USE_MINGW_ANSI_STDIO=1)
  target_link_options(tablarium_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# nlohmann/json is header-only. For the cross build expose only its own folder, never /usr/include.
set(TABLARIUM_NLOHMANN_SRC /usr/include/nlohmann)
set(TABLARIUM_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
if(NOT EXISTS ${TABLARIUM_NLOHMANN_SRC}/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found: install nlohmann-json3-dev")
endif()
file(COPY ${TABLARIUM_NLOHMANN_SRC} DESTINATION ${TABLARIUM_THIRD_PARTY_INCLUDE})
add_library(tablarium_json INTERFACE)
target_include_directories(tablarium_json SYSTEM INTERFACE ${TABLARIUM_THIRD_PARTY_INCLUDE})

# Windows executables run under Wine through the project's wrapper, with the prefix in the build folder.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_SOURCE_DIR}/scripts/wine-run --prefix ${CMAKE_BINARY_DIR}/wineprefix
      CACHE STRING "" FORCE)
endif()

# Google Test: Debian's package natively, built from its sources with the cross compiler.
macro(tablarium_find_gtest)
  if(WIN32)
    if(NOT TARGET gtest)
      set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
    set(TABLARIUM_GTEST_LIBS gtest gmock gtest_main)
  else()
    find_package(GTest REQUIRED)
    set(TABLARIUM_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
endmacro()
