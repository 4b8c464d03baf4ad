# Run after JUCE writes an LV2 bundle's dsp.ttl (cmake -DTTL=<file> -DLICENSE=<uri> -P ...).
#
# JUCE 7.0.5 copies the company e-mail into foaf:mbox as it is. A plain address is
# then a relative URI, which hosts resolve against the bundle (lv2info shows it as a
# file path of the bundle); a mailbox is a mailto: URI. JUCE cannot state a licence
# at all: add doap:license after the plug-in's description. A fixed file stays as it is.
file(READ "${TTL}" ttl)

string(REGEX REPLACE "foaf:mbox <([^>:]+@[^>]+)>" "foaf:mbox <mailto:\\1>" ttl "${ttl}")

if(NOT ttl MATCHES "doap:license")
    string(REGEX MATCHALL "\n\tdoap:description " descriptions "${ttl}")
    list(LENGTH descriptions count)

    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${TTL}: expected one plug-in description to put the licence after, found ${count}")
    endif()

    string(REGEX REPLACE "(\n\tdoap:description [^\n]*;\n)" "\\1\tdoap:license <${LICENSE}> ;\n" ttl "${ttl}")
endif()

file(WRITE "${TTL}" "${ttl}")
