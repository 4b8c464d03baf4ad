# Checks that the changelog's latest entry is the version being built, then writes
# it gzip-compressed the way Debian wants it: best compression, no name or time
# stamp in the header, so the same changelog always gives the same bytes.
#   cmake -DCHANGELOG=<file> -DOUTPUT=<file.gz> -DPACKAGE=<name> -DVERSION=<x.y.z> -P ...
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)

if(NOT first MATCHES "^${PACKAGE} \\(([^)]+)\\) ")
    message(FATAL_ERROR "${CHANGELOG}: the first line is not a Debian changelog entry for ${PACKAGE}")
endif()

if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${CHANGELOG}: the latest entry is ${CMAKE_MATCH_1}, the project is ${VERSION}; add an entry for ${VERSION}")
endif()

execute_process(COMMAND gzip -9 -n -c INPUT_FILE "${CHANGELOG}" OUTPUT_FILE "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
