#pragma once
// One fuzz input read as ICBC's account list, then every customer of it
// checked against the list. Shared by the fuzzer and the seed replay test.

#include <cstddef>
#include <cstdint>

// Each line of the input is a row exactly when it has a fifth blank-
// separated field, its values cut to the columns at character boundaries;
// every other line is skipped. The rows come sorted by customer number,
// equal numbers in file order, and the first of them is the one a check
// finds. Anything else aborts.
void FuzzAccountListOnce(const uint8_t* data, size_t size);
