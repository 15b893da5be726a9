# Sets up the Wine prefix of the Win32 window tests: a virtual desktop of a fixed size, so
# that the screen is the same on any X server, and the DPI given (LogPixels).
# cmake -DWINE=/usr/bin/wine -DDPI=96 -P WineDisplay.cmake
foreach(setting
        "HKCU\\Software\\Wine\\Explorer|Desktop|REG_SZ|Default"
        "HKCU\\Software\\Wine\\Explorer\\Desktops|Default|REG_SZ|1600x1200"
        "HKCU\\Control Panel\\Desktop|LogPixels|REG_DWORD|${DPI}")
    string(REPLACE "|" ";" parts "${setting}")
    list(GET parts 0 key)
    list(GET parts 1 name)
    list(GET parts 2 type)
    list(GET parts 3 value)
    execute_process(COMMAND ${WINE} reg add ${key} /v ${name} /t ${type} /d ${value} /f
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
        message(FATAL_ERROR "wine reg add ${key} /v ${name} failed")
    endif()
endforeach()
