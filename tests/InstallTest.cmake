# Installs the build into a temporary prefix and runs the installed programs
# from there: every file in its place, talbus-cli's version and a session on
# the simulated bench, with no environment variable to help them.
#   BUILD, PREFIX
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(file bin/talbus bin/talbus-cli include/talbus/qvxlink.h
             share/pkgconfig/talbus-qvxlink.pc share/applications/Talbus.desktop
             share/metainfo/org.example.Talbus.metainfo.xml
             share/icons/hicolor/scalable/apps/talbus.svg
             share/man/man1/talbus.1.gz share/man/man1/talbus-cli.1.gz
             share/doc/talbus/copyright share/doc/talbus/changelog.gz
             share/talbus/udev/70-talbus-usb.rules.in)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(GLOB modules ${PREFIX}/lib*/talbus/qvxlink/libqvxsim.so ${PREFIX}/lib*/*/talbus/qvxlink/libqvxsim.so)
file(GLOB i2cdev ${PREFIX}/lib*/talbus/qvxlink/libqvxi2cdev.so ${PREFIX}/lib*/*/talbus/qvxlink/libqvxi2cdev.so)
file(GLOB usb ${PREFIX}/lib*/talbus/qvxlink/libqvxusb.so ${PREFIX}/lib*/*/talbus/qvxlink/libqvxusb.so)
if(NOT modules OR NOT i2cdev OR NOT usb)
    message(FATAL_ERROR "the device libraries are not in a talbus/ folder of the library directory")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TALBUS_QVXLINK ${PREFIX}/bin/talbus-cli --version
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Talbus 1.1.0.0\n")
    message(FATAL_ERROR "installed talbus-cli --version: ${rc} '${out}'")
endif()
execute_process(COMMAND ${PREFIX}/bin/talbus-cli --sim --adapter 0 select 0xA0 write "00 5a" write 00 read 1
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Read\t01\t5a \n")
    message(FATAL_ERROR "installed talbus-cli session: ${rc}\n${out}")
endif()
# The installed module is a device library of its own.
list(GET modules 0 module)
execute_process(COMMAND ${PREFIX}/bin/talbus-cli --qvxlink ${module} --adapter 1 scan
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "slave device found")
    message(FATAL_ERROR "installed libqvxsim.so: ${rc}\n${out}")
endif()
# The USB library loads as one too, and assumes no vendor: it finds nothing.
list(GET usb 0 usbModule)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TALBUS_USB_VENDOR
                        ${PREFIX}/bin/talbus-cli --qvxlink ${usbModule} scan
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "No Quorvex-M or Quorvex-H found")
    message(FATAL_ERROR "installed libqvxusb.so: ${rc}
${out}${err}")
endif()
# The Python module where that Python finds it: the version's site folder
# under this prefix, as under /usr/local, and Debian's own under /usr.
if(PYTHON)
    execute_process(COMMAND ${PYTHON} -c "import sys; print('%d.%d' % sys.version_info[:2])"
                    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(site ${PREFIX}/lib/python${version}/dist-packages)
    file(GLOB core ${site}/talbus/_core*.so)
    if(NOT core OR NOT EXISTS ${site}/talbus/__init__.py OR NOT EXISTS ${site}/talbus/__init__.pyi
       OR NOT EXISTS ${site}/talbus/py.typed)
        message(FATAL_ERROR "the Python module is not in ${site}/talbus")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${site} ${PYTHON} -I -c
                            "import sys; sys.path.insert(0, '${site}'); import talbus; a = talbus.open('sim', adapter=0); print(hex(talbus.SMBus(a).read_word_data(0x48, 0)))"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "0x8019\n")
        message(FATAL_ERROR "the installed module: ${rc} ${out}${err}")
    endif()
    foreach(prefix /usr/local /usr)
        set(stage ${PREFIX}-stage)
        file(REMOVE_RECURSE ${stage})
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
                                ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                        RESULT_VARIABLE rc OUTPUT_QUIET)
        file(GLOB_RECURSE placed ${stage}/__init__.py)
        list(FILTER placed INCLUDE REGEX "/talbus/__init__\\.py$")
        list(LENGTH placed count)
        if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
            message(FATAL_ERROR "install under ${prefix}: ${rc} ${placed}")
        endif()
        string(REPLACE "${stage}" "" folder "${placed}")
        get_filename_component(folder "${folder}" DIRECTORY)
        get_filename_component(folder "${folder}" DIRECTORY)
        execute_process(COMMAND ${PYTHON} -I -c "import sys; print('${folder}' in sys.path)"
                        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT found STREQUAL "True")
            message(FATAL_ERROR "under ${prefix} the module goes to ${folder}, not on ${PYTHON}'s path")
        endif()
        file(REMOVE_RECURSE ${stage})
    endforeach()
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed and ran from ${PREFIX}")
