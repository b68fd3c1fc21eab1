# The README shows an example file (the bench, the board test) word for word,
# indented by four or in a fenced block, so the documentation cannot drift
# from what the programs accept.
#   README, EXAMPLE
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(STRIP "${example}" example)
string(REPLACE "\n" "\n    " indented "${example}")
string(FIND "${readme}" "    ${indented}" at)
string(FIND "${readme}" "```\n${example}\n```" fenced)
if(at EQUAL -1 AND fenced EQUAL -1)
    message(FATAL_ERROR "README does not show ${EXAMPLE} word for word")
endif()
