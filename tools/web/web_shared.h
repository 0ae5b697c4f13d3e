#pragma once
// Large answers shared: one copy of each, which every connection asking the same thing while the run
// is unchanged (a second at most) is sent from, in gzip for the clients that take it, all copies
// together held within a limit. A thousand slow readers of one answer cost one answer.
#include "web_request.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace web {

class SharedAnswers {
public:
    using Text = std::shared_ptr<const std::string>;
    struct Shared {
        Reply Meta; // status, type and headers; the body is Body
        Text Body;
    };
    // A smaller answer is copied to its connection instead.
    static constexpr size_t From = 16 * 1024;
    explicit SharedAnswers(size_t limit) : limit_(limit) {}
    // The answer to key built at generation within the last second, compressed when asked for.
    std::optional<Shared> Find(const std::string& key, uint64_t generation, bool gzip);
    // Keeps reply's body as key's one copy; none while the copies held would pass the limit.
    std::optional<Shared> Keep(const std::string& key, uint64_t generation, Reply reply, bool gzip);

private:
    struct Cached {
        std::string Key;
        uint64_t Generation; // of the model it was built from
        std::chrono::steady_clock::time_point At;
        Reply Meta;
        Text Body;
        Text Gzip; // the same, compressed, once a client asked for it
    };
    Text Hold(std::string&& text);
    static Shared Compressed(const Cached& c);
    static constexpr size_t Entries = 8;
    static constexpr auto Life = std::chrono::seconds(1);
    size_t limit_;
    std::atomic<size_t> held_{0}; // bytes of every copy alive, in the cache or being sent
    std::mutex mutex_;
    std::deque<Cached> cache_;
};

// text in gzip, as a browser asks for it.
std::string Gzipped(const std::string& text);

} // namespace web
