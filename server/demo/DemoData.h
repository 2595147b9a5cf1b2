#pragma once
// Demo databases: the schema with deterministic made-up data (the same
// customer count and seed give the same rows, on every engine: the rows
// are written through the storage seam).

#include <cstdint>
#include <string>

namespace movara::server {

inline constexpr int64_t kMaxDemoCustomers = 50'000'000;

// Creates the database at `location` (store::CreateStore; there must be
// none yet) with `customers` customers, their fund accounts, transfer
// arrangements and some depository correspondences, and the dictionary
// tables. No operator: add one with SetOperator. On failure nothing is
// left at `location`.
bool CreateDemoDatabase(const std::string& location, int64_t customers, uint64_t seed, std::string& error);

}  // namespace movara::server
