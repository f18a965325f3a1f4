# cmake -DBUILD_DIR= -DWORK_DIR= -DPROJECT_DIR= -DSAMPLE= -DCXX= [-DCXX_FLAGS=]
#       [-DEXAMPLE_DIR= -DPASSING_SAMPLE=] -P run.cmake
# Installs the build into WORK_DIR/prefix, builds the small host against the
# installed package, and runs it and the installed zkvcheck on SAMPLE. With
# EXAMPLE_DIR, also builds the README's example there twice, through
# find_package and through pkg-config, and runs each on PASSING_SAMPLE (a file
# that passes), on SAMPLE (one that fails) and on a missing file.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# The library directory may be lib or lib/<multiarch>.
foreach(f lib/libzkvcheck.so.1 lib/pkgconfig/zkvcheck.pc lib/cmake/zkvcheck/zkvcheckConfig.cmake
          include/zkvcheck/Vetter.h include/zkvcheck/ZKVInfoXML.h bin/zkvcheck)
  string(REPLACE "lib/" "lib/*/" deeper ${f})
  file(GLOB found ${prefix}/${f} ${prefix}/${deeper})
  if(NOT found)
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(expected_video "<ZKVFile><Title><VideoTrack width=\"640\" height=\"480\" fps=\"25.000000\" fourcc=\"XVID\" duration=\"2.040000\"")
run(${WORK_DIR}/build/tiny_host ${SAMPLE})
string(FIND "${out}" "${expected_video}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected report from the small host:\n${out}")
endif()

# The sample was written by ffmpeg, whose audio does not lead the video: it
# fails the check (exit status 1), and its report is printed all the same.
execute_process(COMMAND ${prefix}/bin/zkvcheck --info ${SAMPLE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 AND NOT rc EQUAL 1)
  message(FATAL_ERROR "failed (${rc}): zkvcheck --info ${SAMPLE}\n${out}\n${err}")
endif()
string(FIND "${out}" "${expected_video}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected report from the installed zkvcheck:\n${out}")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB pcdirs ${prefix}/lib/pkgconfig ${prefix}/lib/*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pcdirs}")
  run(${PKG_CONFIG} --cflags --libs zkvcheck)
  string(FIND "${out}" "-lzkvcheck" at)
  if(at LESS 0)
    message(FATAL_ERROR "pkg-config gives: ${out}")
  endif()
endif()

if(EXAMPLE_DIR)
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
  run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/example -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)

  if(NOT PKG_CONFIG)
    message(FATAL_ERROR "pkg-config is needed to build the example through zkvcheck.pc")
  endif()
  run(${PKG_CONFIG} --cflags --libs zkvcheck)
  separate_arguments(pc_flags UNIX_COMMAND "${out}")
  run(${PKG_CONFIG} --variable=libdir zkvcheck)
  string(STRIP "${out}" libdir)
  run(${CXX} ${flags} -std=c++17 -Wall -Wextra -Werror ${EXAMPLE_DIR}/check_file.cpp ${pc_flags}
      -Wl,-rpath,${libdir} -o ${WORK_DIR}/check_file_pc)

  foreach(program ${WORK_DIR}/example/check_file ${WORK_DIR}/check_file_pc)
    execute_process(COMMAND ${program} ${PASSING_SAMPLE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}" "<UploadData><ZKVCHECK/><ZKVFile><Title><VideoTrack width=\"640\"" at)
    if(NOT rc EQUAL 0 OR NOT at EQUAL 0 OR NOT out MATCHES "</ZKVFile>\npassed\n$")
      message(FATAL_ERROR "example on a passing file (${rc}): ${program} ${PASSING_SAMPLE}\n${out}\n${err}")
    endif()
    # The failing sample: its interleave errors are listed, then the reports.
    execute_process(COMMAND ${program} ${SAMPLE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}" "error 39007 Check the interleaving.\n" at)
    if(NOT rc EQUAL 1 OR at LESS 0 OR NOT out MATCHES "\nfailed\n$")
      message(FATAL_ERROR "example on a failing file (${rc}): ${program} ${SAMPLE}\n${out}\n${err}")
    endif()
    execute_process(COMMAND ${program} ${WORK_DIR}/no-such-file.avi RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 2 OR NOT err MATCHES "Initialize returned 1")
      message(FATAL_ERROR "example on a missing file (${rc}): ${program}\n${out}\n${err}")
    endif()
  endforeach()
endif()
message(STATUS "installed package works")
