#pragma once

#include <cstddef>

// True when the bytes are exactly one binary value tree as the framework writes
// it: every count and length fits inside the block, nesting is bounded, and no
// bytes are left over. Reading such a block cannot run away or over-allocate.
bool isWellFormedStateBlock (const void* data, size_t numBytes);
