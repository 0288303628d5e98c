# Installs the built library into a scratch prefix, then builds and runs the
# consumer twice: with CMake's find_package, and with a plain compiler line
# from pkg-config, as a Makefile or a Yocto recipe would.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${flags}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${WORK_DIR}/build/consumer RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer run failed: ${rc}")
endif()

# pkg-config sees the scratch prefix only, as a cross build's sysroot would.
set(prefix ${WORK_DIR}/prefix)
set(pc_env PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig PKG_CONFIG_PATH=)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${pc_env}
  sh -c "${CXX} -std=c++17 -Wall -Wextra -Werror ${flags} ${SOURCE_DIR}/main.cpp \
    $(pkg-config --cflags --libs multitracking) -o ${WORK_DIR}/consumer-pc"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build with pkg-config failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
  ${emulator} ${WORK_DIR}/consumer-pc RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer built with pkg-config failed to run: ${rc}")
endif()

# A C compiler stops at the first line of the header with the reason and the
# C++ command line, not deep inside <cstdint>.
execute_process(COMMAND ${CXX} -x c -fsyntax-only -I${prefix}/include ${SOURCE_DIR}/c_host.c
  RESULT_VARIABLE rc ERROR_VARIABLE c_errors)
if(rc EQUAL 0 OR NOT c_errors MATCHES "headers are C\\+\\+" OR c_errors MATCHES "No such file")
  message(FATAL_ERROR "a C host was not stopped with the header's message:\n${c_errors}")
endif()
