# Every fuzz target also builds with the ordinary compiler as <name>_replay, and one ctest entry
# per target replays its seed corpus and its saved crash cases (tests/data/fuzz_regressions/<name>/).
# POSIX only: the targets write scratch files under /tmp.
file(GLOB TABLARIUM_REPLAY_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
# The replay driver compiles once for all of them.
add_library(tablarium_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(tablarium_fuzz_replay_main PRIVATE tablarium_test_options)
foreach(f IN LISTS TABLARIUM_REPLAY_FILES)
  get_filename_component(target ${f} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${target})
  add_executable(${name}_replay ${f})
  target_link_libraries(${name}_replay PRIVATE tablarium_fuzz_replay_main tablarium_engine
                                               tablarium_platform tablarium_test_options)
  add_test(NAME ${name}_fuzz_replay
           COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}
                   ${CMAKE_SOURCE_DIR}/tests/data/fuzz_regressions/${name})
  set_tests_properties(${name}_fuzz_replay PROPERTIES TIMEOUT 300)
endforeach()
