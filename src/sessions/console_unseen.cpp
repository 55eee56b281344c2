/*
 * Walks back over the line feeds to find where the last `keep` ended lines begin: with keep 1,
 * "a\r\nb\r\nc" gives 3, which leaves "b\r\nc".
 */
#include "sessions/console_unseen.hpp"

#include <cstring>

size_t console_unseen_end(std::string_view plain, size_t keep) {
    if (keep == 0)
        return 0;
    size_t end = plain.size();
    for (size_t lines = 0; end > 0; ++lines) {
        const void* found = memrchr(plain.data(), '\n', end);
        if (!found)
            return 0;
        size_t feed = static_cast<size_t>(static_cast<const char*>(found) - plain.data());
        if (lines == keep)
            return feed + 1;
        if (feed == 0 || plain[feed - 1] != '\r')
            return 0;
        end = feed;
    }
    return 0;
}
