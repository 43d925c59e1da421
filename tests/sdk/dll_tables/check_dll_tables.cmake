# Reads a DLL's export and import tables with the toolchain's objdump and fails unless the DLL
# exports `main` alone (by that name, no further entries by ordinal) and imports only DLLs that
# every Windows installation has.
#   cmake -DOBJDUMP=<objdump> -DDLL=<file.dll> -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLL}: objdump cannot read it: ${errors}")
endif()

string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(section "")
set(names "")
set(addresses 0)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Export Address Table -- ")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line STREQUAL "")
    set(section "")
  elseif(section STREQUAL "addresses" AND line MATCHES "^\t\\[ *[0-9]+\\] ")
    math(EXPR addresses "${addresses} + 1")
  elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Messages hold no semicolon: each is one item of the list.
set(problems "")
function(add_problem)
  string(CONCAT text ${ARGN})
  list(APPEND problems "${text}")
  set(problems "${problems}" PARENT_SCOPE)
endfunction()
foreach(name IN LISTS names)
  if(NOT name STREQUAL "main")
    add_problem("${DLL}: exports `${name}`, but a plug-in DLL exports `main` alone. Build it "
                         "with se_add_plugin, whose module-definition file names the one export, "
                         "and mark nothing __declspec(dllexport).")
  endif()
endforeach()
if(NOT "main" IN_LIST names)
  add_problem("${DLL}: does not export `main`. Define it with SE_DEFINE_MODULE_MAIN and "
                       "build the DLL with se_add_plugin.")
endif()
list(LENGTH names named)
if(addresses GREATER named)
  add_problem("${DLL}: exports entries by ordinal alone, but a plug-in DLL exports `main` "
                       "alone.")
endif()
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" lower)
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
    add_problem("${DLL}: imports ${import}, which is no Windows system DLL, so a host's "
                         "machine may lack it. Link it statically (se_add_plugin links the "
                         "compiler runtimes statically).")
  endif()
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n" text)
  message(NOTICE "${text}")
  message(FATAL_ERROR "${count} problem(s) in the tables of ${DLL}")
endif()
list(JOIN imports ", " import_text)
message(STATUS "${DLL}: exports main alone; imports ${import_text}")
