#pragma once
// A request as the routes read it and the answer they give, and the checks on what a request asks
// for: its parameters, its path, its Host and what it accepts. Nothing here knows the HTTP library.
#include "web_model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// What a request asked for, as a route reads it.
struct Request {
    std::string_view Method, Path;
    std::function<std::optional<std::string_view>(std::string_view)> Param, Header;
    std::vector<std::string> Names; // of the query's parameters, in order
};

// A whole answer: status, type, body and extra headers. A built-in file is served from where it lies.
struct Reply {
    int Status = 200;
    std::string Type;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string_view Static; // instead of Body
};

// The span a series asks for by its from and to (by default the whole run), or why not: the
// parameter it refuses.
std::optional<std::pair<int64_t, int64_t>> Span(const Request& req, const Snapshot& s, std::string& why);
// The parameter an API answer does not take, if any: a misspelt one is refused, not ignored.
std::optional<std::string_view> UnknownParameter(std::string_view api, const Request& req);
// The day an event log is asked for, "2025-02-03" (the console's date): its midnight.
std::optional<int64_t> Day(std::string_view text);
inline constexpr std::string_view DayHelp = "date: the console's date, 2025-02-03";

// A name the page's files may have: letters, digits, "_", "." and "-", nothing that climbs folders.
bool AssetName(std::string_view name);
// The API's endpoint: "state" of "/api/v1/state" and of its first form "/api/state"; empty elsewhere.
struct Endpoint {
    std::string_view Name;
    bool Versioned = false;
};
Endpoint ApiEndpoint(std::string_view path);
bool IsEventStream(std::string_view path);

// A Content-Length within limit; a length that is no number counts as too large.
bool BodyWithin(std::string_view length, size_t limit);
// Whether the client takes a gzip body (Accept-Encoding names it, not with q=0).
bool AcceptsGzip(const Request& req);
// Whether a Host header names this server: an IP address, localhost or one of names (a page of
// another site whose DNS points its name here must not read the API from a visitor's browser).
bool HostAllowed(std::string_view host, const std::vector<std::string>& names);

} // namespace web
