// The allocator of the mesh loader and builder, with a hook by which a test
// makes one chosen allocation fail, so that every out-of-memory path can be
// reached without exhausting the machine.
#pragma once
#include <cstddef>

namespace Zorvane::mesh_alloc {

void *calloc_n(size_t count, size_t size);
void *malloc_n(size_t size);
void *realloc_n(void *p, size_t size);

// Test hook: after `after` more successful allocations, the next one fails
// (once); a negative value turns the hook off.
void fail_allocation_for_test(int after);

}  // namespace Zorvane::mesh_alloc
