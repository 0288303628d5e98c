# Checks of the shipped shared library's symbols, run with
#   cmake -DLIB=<library> [-DNM=<nm>] [-DTEST_SUPPORT=<archive>] -P check_symbols.cmake
# Fails unless the dynamic symbol table defines exactly the six functions.
# With TEST_SUPPORT, also fails when the library defines any symbol that the
# test-support archive defines (its own code, not the inline functions and
# templates both may instantiate): test-only code must not ship. CHECK=test_only
# runs the second check alone.
cmake_minimum_required(VERSION 3.25)
if(NOT NM)
  set(NM nm)
endif()

# Defined symbols of `file` (mangled), `types` a regex of nm's type letters.
function(defined_symbols var file types)
  execute_process(COMMAND ${NM} ${ARGN} --defined-only ${file} OUTPUT_VARIABLE out
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F]* *(${types}) ([^ ]+)$")
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${var} ${names} PARENT_SCOPE)
endfunction()

if(NOT CHECK STREQUAL "test_only")
  defined_symbols(names ${LIB} "[A-Za-z]" -D)
  list(SORT names)
  set(expected ClearUpMultiTrackingAlgo CreateMultiTrackingAlgo DestroyMultiTrackingAlgo
    ProcessMultiTrackingAlgo StartMultiTrackingAlgo StopMultiTrackingAlgo)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
  endif()
endif()

if(TEST_SUPPORT)
  defined_symbols(shipped ${LIB} "[TtDdBbRr]")
  # Without a symbol table (a stripped copy) the check would see nothing.
  if(NOT "_ZN8Tracking10FFTApply2dEPfS0_S0_S0_ii" IN_LIST shipped)
    message(FATAL_ERROR "${LIB} has no symbol table to check (FFTApply2d not found)")
  endif()
  defined_symbols(test_only ${TEST_SUPPORT} "[TtDdBbRr]")
  # The sanitizers' module constructors and destructors carry one name in
  # every object.
  list(FILTER test_only EXCLUDE REGEX "^_sub_[ID]_")
  set(found "")
  foreach(name ${test_only})
    if(name IN_LIST shipped)
      list(APPEND found ${name})
    endif()
  endforeach()
  if(found)
    list(JOIN found "\n  " listed)
    message(FATAL_ERROR "test-only symbols in ${LIB}:\n  ${listed}")
  endif()
endif()
