/*
 * Finds a built-in page by exact path in the generated index, cuts its gzip bytes out of the
 * shared blob and unpacks them anew on each call; no unpacked copy is kept.
 */
#include "config/pages.hpp"

#include "config/pages_table.hpp"

#include <zlib.h>

namespace {

std::optional<std::string> gunzip(std::string_view packed, size_t expected_size) {
    std::string out(expected_size, '\0');
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper, not a raw zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One call must do it all: the buffer is exactly the indexed size, so a longer page cannot
    // reach Z_STREAM_END, and a shorter one fails the size check below.
    int status = inflate(&stream, Z_FINISH);
    size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != expected_size)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<PageAsset> page_asset(std::string_view path) {
    for (const EmbeddedPage& page : embedded_pages()) {
        if (page.path != path)
            continue;
        auto body =
            gunzip(std::string_view(embedded_pages_blob() + page.offset, page.packed_size), page.size);
        // Bytes that do not unpack to the indexed size look to the caller just like an unknown
        // path.
        if (!body)
            return std::nullopt;
        return PageAsset{std::move(*body), page.mime};
    }
    return std::nullopt;
}

size_t page_count() { return embedded_pages().size(); }
