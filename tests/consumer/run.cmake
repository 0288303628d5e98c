# Installs the built library into a scratch prefix, then builds and runs the
# consumer twice: with CMake's find_package, and with a plain compiler line
# from pkg-config, as a Makefile or a Yocto recipe would. Where the host side
# is built (TOOL names the build's multitrack), the host kit's consumer does
# the same and must track the sample clip's first frames as the replay tool.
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
set(host_kit OFF)
if(TOOL)
  set(host_kit ON)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${flags}"
  -DHOST_KIT=${host_kit} RESULT_VARIABLE rc)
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

if(NOT TOOL)
  return()
endif()
# The installed library reads the device's path unless the builder named one.
file(STRINGS ${prefix}/${LIBDIR}/libmultitracking.so.2 paths REGEX "MultiTrackingConfig\\.xml")
if(NOT paths MATCHES "${INSTALL_CONFIG_PATH}" OR paths MATCHES "${BUILD_DIR}")
  message(FATAL_ERROR "the installed library reads ${paths}, not ${INSTALL_CONFIG_PATH}")
endif()
# The sample clip from the installed tool, the replay tool's tracks of it.
set(frames 30)
set(sample ${WORK_DIR}/sample)
execute_process(COMMAND ${emulator} ${prefix}/bin/multitrack sample --out ${sample} -q
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed multitrack tool made no sample clip: ${rc}")
endif()
execute_process(COMMAND ${TOOL} replay ${sample}/clip.avi -d ${sample}/detections.csv
  --host-state ${sample}/hoststate.csv --no-video -q -o ${WORK_DIR}/replay --max-frames ${frames}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the replay of the sample clip failed: ${rc}")
endif()
set(control ${prefix}/${DATADIR}/multitracking/MultiTrackingConfig.xml)
set(run_args ${control} ${sample}/clip.avi ${sample}/detections.csv ${sample}/hoststate.csv
  ${WORK_DIR}/replay/tracks.csv ${frames})
execute_process(COMMAND ${emulator} ${WORK_DIR}/build/host_kit ${run_args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host kit consumer (find_package) failed: ${rc}")
endif()
execute_process(COMMAND pkg-config --cflags --libs opencv4 OUTPUT_VARIABLE opencv
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no pkg-config file for OpenCV")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${pc_env}
  sh -c "${CXX} -std=c++17 -Wall -Wextra -Werror ${flags} ${SOURCE_DIR}/host_kit.cpp \
    $(pkg-config --cflags --libs multitracking_host) ${opencv} -o ${WORK_DIR}/host-kit-pc"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "host kit consumer build with pkg-config failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
  ${emulator} ${WORK_DIR}/host-kit-pc ${run_args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host kit consumer (pkg-config) failed: ${rc}")
endif()
