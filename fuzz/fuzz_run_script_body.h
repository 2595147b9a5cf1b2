#pragma once
// One fuzz input read as an operator script of movara-run. Shared by the
// fuzzer and the seed replay test.

#include <cstddef>
#include <cstdint>

// The script parser must accept or refuse every input. A refusal names
// the first line that does not parse, and only that line fails on its own;
// an accepted script has one step per line that holds one, each step
// well formed and written back as a line that parses to the same step.
// Anything else aborts.
void FuzzRunScriptOnce(const uint8_t* data, size_t size);
