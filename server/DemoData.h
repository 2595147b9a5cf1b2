#pragma once
// Demo databases: the schema with deterministic made-up data (the same
// customer count and seed give the same rows).

#include <cstdint>
#include <string>

namespace movara::server {

inline constexpr int64_t kMaxDemoCustomers = 50'000'000;

// Creates `path` (which must not exist) with `customers` customers, their
// fund accounts, transfer arrangements and some depository correspondences,
// and the dictionary tables. No operator: add one with SetOperator. On
// failure nothing is left at `path`.
bool CreateDemoDatabase(const std::string& path, int64_t customers, uint64_t seed, std::string& error);

}  // namespace movara::server
