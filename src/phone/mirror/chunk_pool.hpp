#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Buffers for the console chunks sent to phones. A chunk comes back once the channel and every
// socket have let go of it, so a console's reader does not allocate (and the sockets free) a new
// 16 KiB buffer for every read: the heap neither grows nor shrinks under a flood of output.
class ChunkPool : public std::enable_shared_from_this<ChunkPool> {
public:
    static constexpr size_t spares_kept = 64;

    static std::shared_ptr<ChunkPool> make() { return std::shared_ptr<ChunkPool>(new ChunkPool()); }
    // A shared copy of `bytes` in a buffer of the pool.
    std::shared_ptr<const std::string> copy(std::string_view bytes);
    size_t spare_count() const;

private:
    ChunkPool() = default;
    void give_back(std::string* chunk);

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<std::string>> spares_;
};
