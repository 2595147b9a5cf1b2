#pragma once
// One fuzz input read as a field definition and, when it parses, pushed
// through a record set. Shared by the fuzzer and the seed replay test.

#include <cstddef>
#include <cstdint>

void FuzzFieldDefsOnce(const uint8_t* data, size_t size);
