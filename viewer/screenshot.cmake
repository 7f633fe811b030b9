# Writes a listing as a web page with pcbview and takes a screenshot of that page in
# headless Chromium:
#   cmake -DPCBVIEW=build/pcbview -DLISTING=file -DPAGE=out.html -DPICTURE=out.png
#         [-DWIDTH=820 -DHEIGHT=480] -P viewer/screenshot.cmake
# The browser is PCBVIEW_CHROMIUM from the environment, else chromium on PATH.
foreach(required PCBVIEW LISTING PAGE PICTURE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "screenshot.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT DEFINED WIDTH)
  set(WIDTH 820)
endif()
if(NOT DEFINED HEIGHT)
  set(HEIGHT 480)
endif()

get_filename_component(page_dir ${PAGE} DIRECTORY)
get_filename_component(picture_dir ${PICTURE} DIRECTORY)
file(MAKE_DIRECTORY ${page_dir} ${picture_dir})
execute_process(COMMAND ${PCBVIEW} --html ${LISTING}
  OUTPUT_FILE ${PAGE} RESULT_VARIABLE viewed)
if(NOT viewed EQUAL 0)
  message(FATAL_ERROR "pcbview --html ${LISTING} failed (${viewed})")
endif()

if(DEFINED ENV{PCBVIEW_CHROMIUM} AND NOT "$ENV{PCBVIEW_CHROMIUM}" STREQUAL "")
  set(chromium $ENV{PCBVIEW_CHROMIUM})
else()
  find_program(chromium NAMES chromium chromium-browser)
endif()
if(NOT chromium)
  message(WARNING "No chromium found: ${PAGE} written, no screenshot taken")
  return()
endif()

set(profile ${picture_dir}/.chromium-profile)
file(REMOVE_RECURSE ${profile})
set(flags --headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir=${profile})
# Chromium will not start as root without --no-sandbox; other users keep the sandbox.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  list(APPEND flags --no-sandbox)
endif()
get_filename_component(page_path ${PAGE} ABSOLUTE)
get_filename_component(picture_path ${PICTURE} ABSOLUTE)
execute_process(COMMAND ${chromium} ${flags} --window-size=${WIDTH},${HEIGHT}
    --screenshot=${picture_path} file://${page_path}
  RESULT_VARIABLE shot OUTPUT_QUIET ERROR_VARIABLE log TIMEOUT 90)
file(REMOVE_RECURSE ${profile})
if(NOT shot EQUAL 0 OR NOT EXISTS ${picture_path})
  message(FATAL_ERROR "chromium could not take the screenshot (${shot}):\n${log}")
endif()
message(STATUS "Screenshot of ${LISTING}: ${picture_path}")
