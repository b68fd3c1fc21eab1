# Fails when PROGRAM needs libusb or libudev at start: they are opened only
# when the USB source is chosen, so every other run starts without them.
execute_process(COMMAND objdump -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
foreach(line IN LISTS needed)
    if(line MATCHES "libusb|libudev")
        message(FATAL_ERROR "${PROGRAM} loads at start: ${line}")
    endif()
endforeach()
message(STATUS "needed at start: ${needed}")
