// Large answers shared by the connections that send them.
#include "web_shared.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace web {

// The size is counted until the last holder lets go, so a copy dropped from the cache but still
// being sent stays in held_. The deleter uses this, so the SharedAnswers must outlive every Text
// it hands out.
SharedAnswers::Text SharedAnswers::Hold(std::string&& text) {
    const size_t size = text.size();
    held_ += size;
    return Text(new std::string(std::move(text)), [this, size](const std::string* t) {
        held_ -= size;
        delete t;
    });
}

SharedAnswers::Shared SharedAnswers::Compressed(const Cached& c) {
    Shared s{c.Meta, c.Gzip};
    // Added to the copy only: the cached Meta also serves clients that take the plain body.
    s.Meta.Headers.emplace_back("Content-Encoding", "gzip");
    return s;
}

std::optional<SharedAnswers::Shared> SharedAnswers::Find(const std::string& key, uint64_t generation,
                                                         bool gzip) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (Cached& c : cache_)
        if (c.Key == key && c.Generation == generation && now - c.At < Life) {
            if (!gzip)
                return Shared{c.Meta, c.Body};
            // Compressed under the lock, once per entry, so later gzip requests find it ready.
            if (!c.Gzip)
                c.Gzip = Hold(Gzipped(*c.Body));
            return Compressed(c);
        }
    return std::nullopt;
}

std::optional<SharedAnswers::Shared> SharedAnswers::Keep(const std::string& key, uint64_t generation,
                                                         Reply reply, bool gzip) {
    if (held_ + reply.Body.size() > limit_)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    Cached c{key, generation, now, {}, Hold(std::move(reply.Body)), nullptr};
    reply.Body.clear();
    // One key is answered both plain and in gzip, so an HTTP cache must keep the two apart.
    reply.Headers.emplace_back("Vary", "Accept-Encoding");
    c.Meta = std::move(reply);
    // Done before the lock is taken, so that other requests don't wait for the compression.
    if (gzip)
        c.Gzip = Hold(Gzipped(*c.Body));
    const Shared s = gzip ? Compressed(c) : Shared{c.Meta, c.Body};
    std::lock_guard lock(mutex_);
    // Any older entry for the key goes, whatever its generation, so a key has one entry at most.
    std::erase_if(cache_, [&](const Cached& k) { return k.Key == key || now - k.At >= Life; });
    cache_.push_front(std::move(c));
    // One entry was added, so at most 9 stand here and one pop restores 8.
    if (cache_.size() > Entries)
        cache_.pop_back();
    return s;
}

// Level 6, zlib's default: a quarter of the bytes for the series' JSON.
std::string Gzipped(const std::string& text) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate stream; level 6, zlib's default.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (done != Z_STREAM_END)
        throw std::bad_alloc();
    return out;
}

} // namespace web
