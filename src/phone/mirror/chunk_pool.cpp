/*
 * Lends out strings filled with a copy of the given bytes and, through the shared pointer's
 * deleter, takes them back for reuse when the last holder lets go.
 */
#include "phone/mirror/chunk_pool.hpp"

std::shared_ptr<const std::string> ChunkPool::copy(std::string_view bytes) {
    std::unique_ptr<std::string> chunk;
    {
        std::lock_guard guard(lock_);
        if (!spares_.empty()) {
            chunk = std::move(spares_.back());
            spares_.pop_back();
        }
    }
    if (!chunk)
        chunk = std::make_unique<std::string>();
    chunk->assign(bytes);
    // Weak, so a chunk that outlives the pool is simply deleted.
    std::weak_ptr<ChunkPool> pool = weak_from_this();
    std::shared_ptr<std::string> lent(chunk.release(), [pool](std::string* done) {
        if (auto alive = pool.lock())
            return alive->give_back(done);
        delete done;
    });
    return lent;
}

size_t ChunkPool::spare_count() const {
    std::lock_guard guard(lock_);
    return spares_.size();
}

void ChunkPool::give_back(std::string* chunk) {
    // Declared before the guard, so a surplus buffer is freed after unlocking.
    std::unique_ptr<std::string> owned(chunk);
    std::lock_guard guard(lock_);
    if (spares_.size() < spares_kept)
        spares_.push_back(std::move(owned));
}
