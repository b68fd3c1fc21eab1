# The README's complete bench example is examples/two-adapters.json, word for
# word, so the documentation cannot drift from what the reader accepts.
#   README, EXAMPLE
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(STRIP "${example}" example)
string(REPLACE "\n" "\n    " indented "${example}")
string(FIND "${readme}" "    ${indented}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "README does not show ${EXAMPLE} as its bench example (indented by four)")
endif()
