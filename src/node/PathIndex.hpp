#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// The unsigned decimal index at a level of a node path; level 0 is the first non-empty component.
// Raises QOAPIException "Index not found at level <n> in path <p>" for a shorter path and "Invalid index
// string at level <n> in path <p>" when that component is not a number that fits 64 bits.
uint64_t extractIndexFromPathLevel(const std::string& path, std::size_t level);

}  // namespace kelvor
