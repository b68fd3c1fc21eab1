# Fails unless LIBRARY exports exactly the ten device library operations and,
# unless TEN is set, the two optional ones of messages; with SMBUS, the two of
# SMBus calls too.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected qvx_close_all qvx_device_at qvx_device_count qvx_open_all qvx_product_id
             qvx_read qvx_revision qvx_serial qvx_set_timeout qvx_write)
if(NOT TEN)
    list(APPEND expected qvx_transfer qvx_write_no_stop)
endif()
if(SMBUS)
    list(APPEND expected qvx_functions qvx_smbus)
endif()
list(SORT expected)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
message(STATUS "exports exactly: ${expected}")
