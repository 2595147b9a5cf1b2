# Calls the CMake helper HELPER in script mode on a target named "probe",
# with the arguments of ARGUMENTS separated by "|". A call the helper accepts
# goes on to the command it wraps, which script mode refuses by name.
include(${SOURCE_DIR}/cmake/Movara.cmake)
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
cmake_language(CALL ${HELPER} probe ${arguments})
