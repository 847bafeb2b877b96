# The layer of each library folder, lowest first. A library may link to its own
# layer and those below; tolvane_check_layers() refuses a link to one above.
set(TOLVANE_LAYERS
  "platform/base"
  "platform/midi platform/midikit platform/audio platform/units platform/units/lv2 platform/net platform/secure platform/app platform/gfx"
  "wrenlow"
  "theory wrenlow/ui"
  "engine/records"
  "engine/core"
  "engine AmbrelAccount"
  "ui/windows support AmbrelAccount/views"
  "ui/documents"
  "ui"
  "app")

# The rank of `folder` (relative to the repo root) in TOLVANE_LAYERS, or -1.
function(tolvane_layer_rank folder out)
  set(rank 0)
  foreach(layer IN LISTS TOLVANE_LAYERS)
    string(REPLACE " " ";" members "${layer}")
    if(folder IN_LIST members)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# Puts a library made in this folder under tolvane_check_layers(), at the
# folder's layer. tolvane_library() does it; a folder that makes its libraries
# another way calls it for each.
function(tolvane_layer_library name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  tolvane_layer_rank("${folder}" rank)
  if(rank LESS 0)
    message(FATAL_ERROR "Library ${name}: the folder ${folder} has no layer in TOLVANE_LAYERS (cmake/Tolvane.cmake)")
  endif()
  set_target_properties(${name} PROPERTIES TOLVANE_LAYER ${rank} TOLVANE_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY TOLVANE_LIBRARIES ${name})
endfunction()

# tolvane_library(NAME SOURCES ... DEPS ...): one library per folder, included from the repo root.
function(tolvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  tolvane_layer_library(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tolvane_test(NAME SOURCES ... DEPS ... [TIMEOUT s] [RESOURCE_LOCK name] [RUN_ALONE filter]):
# a GoogleTest binary whose every test runs in its own process with HOME and the
# XDG folders pointed at a fresh temporary folder. TIMEOUT (default 120 s) bounds
# each test; tests sharing a RESOURCE_LOCK never run at once within one ctest
# run; the tests RUN_ALONE names (a gtest filter) run with no other test beside
# them, for those that judge real-time sound, which a busy machine breaks up.
function(tolvane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK;RUN_ALONE" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tolvane_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOLVANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(ARG_RUN_ALONE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_RUN_ALONE}"
                         PROPERTIES ${properties} LABELS "${ARG_LABELS}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_RUN_ALONE}"
                         PROPERTIES ${properties} RUN_SERIAL TRUE LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties} LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Fails the configuration when a library links to a library of a layer above its
# own. Call once every library is defined.
function(tolvane_check_layers)
  get_property(libraries GLOBAL PROPERTY TOLVANE_LIBRARIES)
  set(faults "")
  foreach(name IN LISTS libraries)
    get_target_property(rank ${name} TOLVANE_LAYER)
    get_target_property(folder ${name} TOLVANE_FOLDER)
    get_target_property(links ${name} LINK_LIBRARIES)
    foreach(dep IN LISTS links)
      if(TARGET ${dep} AND dep IN_LIST libraries)
        get_target_property(dep_rank ${dep} TOLVANE_LAYER)
        if(dep_rank GREATER rank)
          get_target_property(dep_folder ${dep} TOLVANE_FOLDER)
          string(APPEND faults "\n  ${name} (${folder}) links ${dep} (${dep_folder}), a layer above it")
        endif()
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Libraries link against layers above them:${faults}")
  endif()
endfunction()
