// The checks on what a request asks for.
#include "web_request.h"

#include "web_json.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>

namespace web {

namespace {

// Judges the parts of a request and leaves the refusing to the server, which turns a failed check
// into an error reply. The server's OnRequest asks about the Host and the body's length first and
// then picks out event streams; Server::Answer splits the path, checks the parameter names and
// only then reads their values. The functions keep no state between calls, and the string views
// they return point into the path or the request they were given.
constexpr std::string_view TimeHelp =
    "RFC 3339 (2025-02-03T07:04:09+01:00) or the console's wall clock (2025-02-03T07:04)";

} // namespace

std::optional<std::pair<int64_t, int64_t>> Span(const Request& req, const Snapshot& s, std::string& why) {
    // Without any record both ends default to now, so an empty run gives a span of zero length,
    // which is accepted.
    const int64_t lastMs = s.Last ? s.Last->TimeMs : s.NowMs;
    std::optional<int64_t> from = s.FirstMs.value_or(lastMs), to = lastMs;
    // Each condition also assigns, so a time that cannot be parsed empties the optional and ends
    // the chain; both hold a value once they are compared. A from later than the last record, with
    // no to, is refused as after to.
    if (const auto p = req.Param("from"); p && !(from = ParseTime(*p, *s.Zone)))
        why = fmt::format("from: not a time; {}", TimeHelp);
    else if (const auto q = req.Param("to"); q && !(to = ParseTime(*q, *s.Zone)))
        why = fmt::format("to: not a time; {}", TimeHelp);
    else if (*from > *to)
        why = "from: after to";
    else
        return std::pair(*from, *to);
    return std::nullopt;
}

// The parameters each API answer takes.
std::optional<std::string_view> UnknownParameter(std::string_view api, const Request& req) {
    static const std::map<std::string_view, std::vector<std::string_view>> taken = {
        {"state", {}},
        {"eventlog", {"date"}},
        {"series", {"from", "to", "points"}},
        {"series.csv", {"from", "to"}},
        {"events", {}}};
    const auto it = taken.find(api);
    // A name outside the table is not judged here; Server::Answer goes on to its other routes or a
    // 404.
    if (it == taken.end())
        return std::nullopt;
    for (const std::string& name : req.Names)
        if (std::find(it->second.begin(), it->second.end(), name) == it->second.end())
            return name;
    return std::nullopt;
}

std::optional<int64_t> Day(std::string_view text) {
    // The length is tested first, which keeps text[4] and text[7] in range. "2025-2-3" fails with
    // its 8 characters; whether the digits make a real date is left to ParseIso.
    const bool shaped =
        text.size() == 10 && text[4] == '-' && text[7] == '-' &&
        std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || std::isdigit(c); });
    return shaped ? ParseIso(text) : std::nullopt;
}

bool AssetName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && name.find("..") == std::string_view::npos &&
           std::all_of(name.begin(), name.end(), [](char c) {
               // isalnum is undefined for a negative char, hence the cast.
               return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
           });
}

Endpoint ApiEndpoint(std::string_view path) {
    // The longer prefix must be tried first, or "/api/v1/state" would yield "v1/state".
    if (path.starts_with("/api/v1/"))
        return {path.substr(8), true};
    if (path.starts_with("/api/"))
        return {path.substr(5), false};
    return {};
}

bool IsEventStream(std::string_view path) {
    return ApiEndpoint(path).Name == "events";
}

bool BodyWithin(std::string_view length, size_t limit) {
    size_t n = 0;
    // from_chars skips no blanks and takes no sign, and an overflow sets ec. Comparing end refuses
    // trailing text such as "12a"; a length equal to limit passes.
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    return ec == std::errc() && end == length.data() + length.size() && n <= limit;
}

bool AcceptsGzip(const Request& req) {
    const auto accept = req.Header("Accept-Encoding");
    if (!accept)
        return false;
    std::string_view rest = *accept;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        const size_t semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && coding.back() == ' ')
            coding.remove_suffix(1);
        if (coding != "gzip" && coding != "x-gzip")
            continue;
        // The first gzip entry decides. Without a semicolon the search starts at the item's end
        // and finds nothing, which means yes; "gzip;q=0.5" is yes and "gzip;q=0" is no.
        const size_t q = item.find("q=", semi == std::string_view::npos ? item.size() : semi);
        return q == std::string_view::npos ||
               std::strtod(std::string(item.substr(q + 2)).c_str(), nullptr) > 0;
    }
    return false;
}

namespace {

// The host part of a Host header, lower case, without its port.
std::string HostName(std::string_view host) {
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        host = close == std::string_view::npos ? host : host.substr(1, close - 1);
    } else if (const size_t colon = host.rfind(':');
               colon != std::string_view::npos && host.find(':') == colon) {
        // A lone colon starts a port: "localhost:8080" becomes "localhost". A bare "::1" has
        // several and stays whole.
        host = host.substr(0, colon);
    }
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

} // namespace

bool HostAllowed(std::string_view host, const std::vector<std::string>& names) {
    // The configured names go through HostName as well, so case and port make no difference on
    // either side.
    const std::string name = HostName(host);
    // Only whether inet_pton can parse the name counts. The buffer is sized for IPv6 and so holds
    // an IPv4 address too.
    in6_addr any{};
    if (name == "localhost" || ::inet_pton(AF_INET, name.c_str(), &any) == 1 ||
        ::inet_pton(AF_INET6, name.c_str(), &any) == 1)
        return true;
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return HostName(n) == name; });
}

} // namespace web
