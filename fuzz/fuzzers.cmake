# The fuzz targets this build can make: one per fuzz/*_fuzz.cpp, less
# those of a plug-in that is not built. A plug-in names its targets in the
# global property KELVORAN_PLUGIN_FUZZERS and, once built, what each links
# in KELVORAN_FUZZ_LIBS_<name>; a target that is another build of a
# source (the Qt plugin's for a second Qt) names that source, less .cpp,
# in KELVORAN_FUZZ_SOURCE_<name>, and shares its seeds and regressions.
# usage: kelvoran_fuzzers(VAR): sets VAR to the targets' names.
function(kelvoran_fuzzers var)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  get_property(plugin_fuzzers GLOBAL PROPERTY KELVORAN_PLUGIN_FUZZERS)
  set(candidates)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    list(APPEND candidates ${name})
  endforeach()
  foreach(name ${plugin_fuzzers})
    get_property(source GLOBAL PROPERTY KELVORAN_FUZZ_SOURCE_${name})
    if(source)
      list(APPEND candidates ${name})
    endif()
  endforeach()
  set(names)
  foreach(name ${candidates})
    get_property(plugin_libs GLOBAL PROPERTY KELVORAN_FUZZ_LIBS_${name})
    if(name IN_LIST plugin_fuzzers AND NOT plugin_libs)
      continue()
    endif()
    list(APPEND names ${name})
  endforeach()
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# What fuzz target NAME links beside the test support: its plug-in's code.
function(kelvoran_fuzzer_libs var name)
  get_property(libs GLOBAL PROPERTY KELVORAN_FUZZ_LIBS_${name})
  set(${var} kelvoran_test_support ${libs} PARENT_SCOPE)
endfunction()

# The source of fuzz target NAME, less .cpp, whose seeds and regressions
# it replays: its own name unless it is another build of one.
function(kelvoran_fuzzer_source var name)
  get_property(source GLOBAL PROPERTY KELVORAN_FUZZ_SOURCE_${name})
  if(NOT source)
    set(source ${name})
  endif()
  set(${var} ${source} PARENT_SCOPE)
endfunction()
