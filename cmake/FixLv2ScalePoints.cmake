# Run after JUCE writes an LV2 bundle's dsp.ttl (cmake -DTTL=<file> -P ...).
#
# JUCE 7.0.5 gives the scale points of a choice parameter normalised values
# (0, 0.333, 0.667, 1) while the parameter's range and the values the plug-in
# receives are plain (0 to 3). A host that offers the scale points as a menu
# would then send 0.333 for "2x", which the plug-in reads as "off". Rewrite
# the scale point values of such integer ranges to their plain values.
file(READ "${TTL}" ttl)
string(REPLACE ";" "<semicolon>" ttl "${ttl}")
string(REPLACE "\n\n" ";" blocks "${ttl}")
set(result "")

foreach(block IN LISTS blocks)
    if(block MATCHES "lv2:scalePoint" AND block MATCHES "lv2:minimum 0[ \t]*<semicolon>" AND block MATCHES "lv2:maximum ([0-9]+)[ \t]*<semicolon>")
        set(maximum "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "rdf:value [0-9.e+-]+" values "${block}")
        list(LENGTH values count)
        math(EXPR lastIndex "${count} - 1")

        if(count GREATER 1 AND maximum EQUAL lastIndex)
            set(rewritten "")
            set(rest "${block}")
            set(index 0)

            # Replace the values in order: the k-th scale point gets the value k.
            while(rest MATCHES "^(.*)rdf:value [0-9.e+-]+(.*)$")
                string(FIND "${rest}" "rdf:value " at)
                string(SUBSTRING "${rest}" 0 ${at} head)
                string(SUBSTRING "${rest}" ${at} -1 tail)
                string(REGEX REPLACE "^rdf:value [0-9.e+-]+" "" tail "${tail}")
                string(APPEND rewritten "${head}rdf:value ${index}")
                set(rest "${tail}")
                math(EXPR index "${index} + 1")
            endwhile()

            set(block "${rewritten}${rest}")
        endif()
    endif()

    list(APPEND result "${block}")
endforeach()

string(REPLACE ";" "\n\n" result "${result}")
string(REPLACE "<semicolon>" ";" result "${result}")
file(WRITE "${TTL}" "${result}")
