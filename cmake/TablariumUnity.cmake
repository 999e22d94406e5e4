# Unity builds: a target's C++ sources compile in batches, one generated file per batch that
# includes its sources. Most of a compile is the headers (the standard library, gtest, the engine's
# own), so a batch of N sources costs little more than one. CMake's own unity files name the
# sources by absolute path; these use paths relative to the batch file, so that ccache still hits
# for a clone in another folder. Batches are cut per source folder: a new file moves only the
# batches of its own folder, the rest stay cached. At 32 each folder is one batch (the largest
# holds 31 sources): the header parse each batch repeats costs more than smaller batches gain
# in parallelism.
option(TABLARIUM_UNITY "Compile each target's sources in batches (unity build)" OFF)
set(TABLARIUM_UNITY_BATCH 32 CACHE STRING "Most sources in one unity batch")

# tablarium_unity(<target> [EXCLUDE <path>...]): the listed sources (paths from the top folder)
# compile on their own. File-local names must differ within a folder, for the batches.
function(tablarium_unity target)
  if(NOT TABLARIUM_UNITY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})

  set(folders "")
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel MATCHES "^\\.\\.")
      continue() # generated outside the source tree
    endif()
    if(rel IN_LIST arg_EXCLUDE)
      continue()
    endif()
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} ${abs})
  endforeach()

  set(batches "")
  foreach(key IN LISTS folders)
    list(SORT files_${key})
    list(LENGTH files_${key} count)
    if(count LESS 2)
      continue()
    endif()
    # Even batches: 9 files at a limit of 8 make two of 5 and 4, not 8 and 1.
    math(EXPR nbatches "(${count} + ${TABLARIUM_UNITY_BATCH} - 1) / ${TABLARIUM_UNITY_BATCH}")
    math(EXPR last "${nbatches} - 1")
    foreach(b RANGE ${last})
      math(EXPR first "${b} * ${count} / ${nbatches}")
      math(EXPR end "(${b} + 1) * ${count} / ${nbatches}")
      math(EXPR n "${end} - ${first}")
      list(SUBLIST files_${key} ${first} ${n} batch)
      set(content "")
      foreach(abs IN LISTS batch)
        file(RELATIVE_PATH inc ${out_dir} ${abs})
        string(APPEND content "#include \"${inc}\"\n")
      endforeach()
      set(unity_file ${out_dir}/${key}_${b}.cpp)
      # Written only when the content changes, so that a re-run of cmake rebuilds nothing.
      file(CONFIGURE OUTPUT ${unity_file} CONTENT "${content}" @ONLY)
      set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
      # gcc takes an included source for a header and warns about its classes that hold
      # file-local types, which is fine in a source file.
      set_source_files_properties(${unity_file} PROPERTIES
        COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      list(APPEND batches ${unity_file})
    endforeach()
  endforeach()
  target_sources(${target} PRIVATE ${batches})
endfunction()
