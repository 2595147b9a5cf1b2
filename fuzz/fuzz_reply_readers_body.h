#pragma once
// One fuzz input read as a bank's reply by each of the three readers.
// Shared by the fuzzer and the seed replay test.

#include <cstddef>
#include <cstdint>

// The first byte chooses the chunk size the rest is fed in. The line
// splitter must hand on the same lines whether the input comes whole or in
// chunks, each as the input holds it; every reader must account for every
// line and store only clean values. Anything else aborts.
void FuzzReplyReadersOnce(const uint8_t* data, size_t size);
