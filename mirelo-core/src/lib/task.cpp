/*
 * Holds the process-wide blocking pool as an atomic pointer that is null until set_blocking_pool
 * stores one. Only the pointer is kept; nothing here deletes the pool.
 */
#include <mirelo/task.hpp>

#include <atomic>

namespace mirelo {

namespace {
std::atomic<BlockingPool*> g_pool{nullptr};
}

void set_blocking_pool(BlockingPool* pool) { g_pool.store(pool); }
BlockingPool* blocking_pool() { return g_pool.load(); }

}  // namespace mirelo
