# Configures and builds the fuzz project with clang: cmake -DCLANGXX= -DSOURCE= -DBUILD= -DQOR_SOURCE_DIR= -P
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_CXX_COMPILER=${CLANGXX}
                        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SOURCE_DIR=${QOR_SOURCE_DIR}
                RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets failed")
endif()
include(${SOURCE}/../targets.cmake)
foreach(target ${QOR_FUZZ_TARGETS})
  file(MAKE_DIRECTORY ${BUILD}/corpus/${target})
endforeach()
