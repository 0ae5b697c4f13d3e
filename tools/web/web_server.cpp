// Routes of pendulum-web on libmicrohttpd: every answer is built in or computed, never a file.
#include "web_server.h"

#include "web_json.h"
#include "web_metrics.h"
#include "web_shared.h"

#include <microhttpd.h>
#include <nlohmann/json.hpp>

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace web {

namespace {

constexpr int DefaultPoints = 2000;
constexpr int MaxPoints = 20000;
// May be longer than IdleSeconds, because libmicrohttpd does not time out a suspended connection.
// Writing to a quiet stream now and then is also how a client that has gone is noticed and its
// place freed.
constexpr auto Heartbeat = std::chrono::seconds(15);
constexpr size_t EventLinesShown = 50;
constexpr size_t MaxCsvLines = 200'000; // about three weeks of records a few seconds apart

// Nothing of the page comes from another host, and no other site may frame it.
constexpr std::pair<const char*, const char*> SafetyHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                                "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

// Every JSON answer, errors included, is marked no-store, so a browser or proxy does not show an
// old state as the present one.
Reply Json(std::string body) {
    Reply r;
    r.Type = "application/json; charset=utf-8";
    r.Body = std::move(body);
    r.Headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// The views point at string literals, so they outlive the call. A status without a case of its own
// gets a text by its class: 400 gives "bad request", 500 "internal error".
std::string_view StatusText(int status) {
    switch (status) {
    case 404:
        return "no such path";
    case 405:
        return "method not allowed";
    case 413:
        return "request too large";
    case 503:
        return "too busy";
    default:
        return status < 500 ? "bad request" : "internal error";
    }
}

// Nothing undoes a %00: a NUL would cut the path or a value short where C strings carry it, so such
// a request is left as it came and answered as the unknown address or bad value it then is.
size_t Unescape(void*, MHD_Connection*, char* uri) {
    if (std::strstr(uri, "%00"))
        return std::strlen(uri);
    return MHD_http_unescape(uri);
}

} // namespace

Reply Fail(int status, std::string_view message) {
    Reply r = Json(JsonText({{"error", {{"code", status}, {"message", message}}}}) + "\n");
    r.Status = status;
    return r;
}

Reply Server::Answer(const Request& req) {
    const std::string_view path = req.Path;
    const auto [api, versioned] = ApiEndpoint(path);
    auto page = [](const char* name) {
        const Asset* a = FindAsset(name);
        Reply r;
        r.Type = a->Type;
        r.Static = {reinterpret_cast<const char*>(a->Data), a->Size};
        return r;
    };
    std::optional<Reply> reply;
    if (path == "/")
        reply = page("index.html");
    else if (path == "/kiosk")
        reply = page("kiosk.html");
    else if (path.starts_with("/assets/")) {
        const std::string_view name = path.substr(8);
        const Asset* a = AssetName(name) ? FindAsset(name) : nullptr;
        if (!a || std::string_view(a->Name).ends_with(".html"))
            return Fail(404, StatusText(404));
        reply = page(a->Name);
        reply->Headers.emplace_back("Cache-Control", "max-age=3600");
    } else if (const auto unknown = UnknownParameter(api, req); unknown && !api.empty()) {
        return Fail(400, fmt::format("{}: no such parameter here", *unknown));
    } else if (api == "state")
        reply = Json(model_.StateJson());
    else if (api == "eventlog" && !req.Param("date"))
        reply = Json(model_.EventsJson(EventLinesShown));
    else if (api == "eventlog") {
        // A whole day of the console's event facts, read from its logs.
        const auto date = req.Param("date");
        const std::optional<int64_t> day = Day(*date);
        if (!day)
            return Fail(400, DayHelp);
        JsonValue list = JsonValue::array();
        for (const run::Event& e : model_.DayEvents(*day))
            list.push_back(EventJson(e, model_.Zone()));
        reply = Json(JsonText(list));
    } else if (api == "series") {
        std::string why;
        const auto span = Span(req, model_.Take(), why);
        if (!span)
            return Fail(400, why);
        int points = DefaultPoints;
        if (const auto p = req.Param("points"))
            points = p->size() <= 6 && !p->empty() && p->find_first_not_of("0123456789") == std::string::npos
                         ? std::stoi(std::string(*p))
                         : -1;
        if (points < 2 || points > MaxPoints)
            return Fail(400, fmt::format("points: a whole number 2 to {}", MaxPoints));
        reply = Json(model_.SeriesJson(span->first, span->second, points));
    } else if (versioned && api == "series.csv") {
        std::string why;
        const auto span = Span(req, model_.Take(), why);
        if (!span)
            return Fail(400, why);
        std::optional<std::string> csv = model_.SeriesCsv(span->first, span->second, MaxCsvLines);
        if (!csv)
            return Fail(400, fmt::format("more than {} records: ask for a shorter span", MaxCsvLines));
        reply.emplace();
        reply->Type = "text/csv; charset=utf-8; header=present";
        reply->Body = std::move(*csv);
        reply->Headers = {{"Cache-Control", "no-store"},
                          {"Content-Disposition", "attachment; filename=\"pendulum-series.csv\""}};
    } else if (path == "/metrics") {
        reply.emplace();
        reply->Type = MetricsType;
        reply->Body = MetricsText(model_.Take(), model_.Events().Count());
        reply->Headers.emplace_back("Cache-Control", "no-store");
    } else if (IsEventStream(path)) {
        reply.emplace(); // answered as a stream; only other methods come here
    }
    if (!reply)
        return Fail(404, StatusText(404));
    if (req.Method != "GET" && req.Method != "HEAD") {
        Reply r = Fail(405, "only GET and HEAD");
        r.Headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    return std::move(*reply);
}

// The libmicrohttpd daemon and what its callbacks share: the event streams waiting for news and the
// connections whose request head has not come whole yet.
struct Server::Impl {
    Server& Owner;
    MHD_Daemon* Daemon = nullptr;

    // An event stream: what is left to send, and whether it waits suspended for the hub.
    struct Stream {
        // A Stream is made in OpenStream and then belongs to its response: libmicrohttpd calls
        // FreeStream when the response goes, and that deletes it.
        Impl* Owner;
        MHD_Connection* Connection;
        std::shared_ptr<Subscriber> Sub;
        std::string Out;
        // Bytes of Out already handed over; when it equals Out's size, ReadStream asks the hub for
        // more.
        size_t Sent = 0;
        bool Waiting = false;
        bool HeartbeatDue = false;
    };
    // Guards waiting, closing and the two flags of a Stream. ReadStream holds it while it takes
    // the hub's lock, so nothing may take it while holding the hub's lock; the hub calls its wake
    // function outside that lock for this reason.
    std::mutex streamsMutex;
    std::vector<Stream*> waiting; // suspended until news, a heartbeat or the end
    bool closing = false;

    std::mutex headsMutex;
    struct Head {
        int Fd;
        std::chrono::steady_clock::time_point Deadline;
    };
    std::map<MHD_Connection*, Head> heads; // connections waiting for a whole request head

    // Guards stopRequested and the daemon's start. Run holds it while it takes streamsMutex or
    // headsMutex, so neither of those may be held when locking this one.
    std::mutex runMutex;
    std::condition_variable runCv;
    bool stopRequested = false;

    explicit Impl(Server& owner) : Owner(owner), shared(owner.options_.HeldAnswers) {}

    // Lets the suspended streams run again; each then calls ReadStream, and one that finds nothing
    // to send puts itself back on the list. The lock also keeps FreeStream from deleting a stream
    // while the loop uses it.
    void ResumeWaiting(bool heartbeat) {
        std::lock_guard lock(streamsMutex);
        for (Stream* s : waiting) {
            s->Waiting = false;
            s->HeartbeatDue = heartbeat;
            MHD_resume_connection(s->Connection);
        }
        waiting.clear();
    }

    // Starts the clock for a request head, on a new connection and again after each request that
    // completed normally. OnRequest stops it through HeadCame.
    void ExpectHead(MHD_Connection* c) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        std::lock_guard lock(headsMutex);
        heads[c] = {info->connect_fd,
                    std::chrono::steady_clock::now() + std::chrono::seconds(Owner.options_.HeadSeconds)};
    }
    void HeadCame(MHD_Connection* c) {
        std::lock_guard lock(headsMutex);
        heads.erase(c);
    }
    // Ends connections that trickle a head past its deadline: the socket is shut, so the daemon
    // sees the end at once and closes it itself. The daemon tells of a closed connection before it
    // closes the descriptor, so one that is still listed is still its own.
    void EndLateHeads() {
        // Run calls this about once a second, so with HeadSeconds at 10 a late connection is shut
        // some 10 to 11 seconds after its clock started. The lock is held across shutdown, which
        // makes a close notice wait in HeadCame until the descriptor is no longer used here.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(headsMutex);
        for (auto it = heads.begin(); it != heads.end();) {
            if (it->second.Deadline <= now) {
                ::shutdown(it->second.Fd, SHUT_RDWR);
                it = heads.erase(it);
            } else
                ++it;
        }
    }

    static void OnConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
        Impl& self = *static_cast<Impl*>(cls);
        // The other code is a closed connection. It must leave the list before its descriptor
        // number can be given to a new one.
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            self.ExpectHead(c);
        else
            self.HeadCame(c);
    }
    // A keep-alive connection's next request has the same deadline for its head.
    static void OnCompleted(void* cls, MHD_Connection* c, void**, MHD_RequestTerminationCode code) {
        // After any other code the connection takes no further request. The clock runs from the
        // end of the last answer, so a keep-alive connection that stays silent is shut after
        // HeadSeconds too.
        if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
            static_cast<Impl*>(cls)->ExpectHead(c);
    }

    // Called by a daemon thread whenever the connection can take more of the body. It hands over
    // what is left of Out, then asks the hub for the next text, and suspends the connection when
    // there is none, so it never blocks the thread.
    static ssize_t ReadStream(void* cls, uint64_t, char* buf, size_t max) {
        Stream& s = *static_cast<Stream*>(cls);
        Impl& self = *s.Owner;
        if (s.Sent == s.Out.size()) {
            s.Out.clear();
            s.Sent = 0;
            // Held from asking the hub until the stream is suspended. An event published meanwhile
            // calls ResumeWaiting, which waits for this lock and then finds the stream on the
            // list; without it the wake could fall between the two and the event would lie unsent
            // until the next one or a heartbeat.
            std::lock_guard lock(self.streamsMutex);
            if (self.closing)
                return MHD_CONTENT_READER_END_OF_STREAM;
            std::optional<std::string> next =
                self.Owner.model_.Events().Next(*s.Sub, std::chrono::milliseconds(0));
            if (!next)
                return MHD_CONTENT_READER_END_OF_STREAM;
            // A line that starts with a colon is a comment in Server-Sent Events, which clients
            // skip. A real event does the heartbeat's work, so the flag is dropped either way.
            if (next->empty() && s.HeartbeatDue)
                *next = ": still here\n\n";
            s.HeartbeatDue = false;
            if (next->empty()) {
                // Returning 0 without suspending would make the daemon call again at once, over
                // and over.
                s.Waiting = true;
                self.waiting.push_back(&s);
                MHD_suspend_connection(s.Connection);
                return 0;
            }
            s.Out = std::move(*next);
        }
        // A text longer than the buffer goes out in parts: 5000 bytes with a max of 4096 take two
        // calls, 4096 and then 904.
        const size_t n = std::min(max, s.Out.size() - s.Sent);
        std::memcpy(buf, s.Out.data() + s.Sent, n);
        s.Sent += n;
        return static_cast<ssize_t>(n);
    }
    static void FreeStream(void* cls) {
        auto* s = static_cast<Stream*>(cls);
        {
            // The stream must be off the list before it is deleted, or ResumeWaiting would follow
            // a dangling pointer. Unsubscribing then frees its place among the hub's streams.
            std::lock_guard lock(s->Owner->streamsMutex);
            std::erase(s->Owner->waiting, s);
        }
        s->Owner->Owner.model_.Events().Unsubscribe(s->Sub);
        delete s;
    }

    // A large answer's one copy as one connection sends it.
    struct Body {
        SharedAnswers::Text Text;
        std::chrono::steady_clock::time_point Deadline;
    };
    SharedAnswers shared;

    static ssize_t ReadBody(void* cls, uint64_t pos, char* buf, size_t max) {
        const Body& b = *static_cast<Body*>(cls);
        // A client that reads too slowly is let go: its connection holds the copy meanwhile.
        if (std::chrono::steady_clock::now() > b.Deadline)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        if (pos >= b.Text->size())
            return MHD_CONTENT_READER_END_OF_STREAM;
        const size_t n = std::min<size_t>(max, b.Text->size() - pos);
        std::memcpy(buf, b.Text->data() + pos, n);
        return static_cast<ssize_t>(n);
    }
    static void FreeBody(void* cls) { delete static_cast<Body*>(cls); }

    MHD_Result Queue(MHD_Connection* c, const Reply& reply,
                     std::shared_ptr<const std::string> shared = nullptr) {
        MHD_Response* r = nullptr;
        if (shared) {
            auto* b = new Body{std::move(shared), std::chrono::steady_clock::now() +
                                                      std::chrono::seconds(Owner.options_.AnswerSeconds)};
            r = MHD_create_response_from_callback(b->Text->size(), SharedAnswers::From, &ReadBody, b,
                                                  &FreeBody);
            if (!r)
                FreeBody(b);
        } else {
            r = reply.Static.empty()
                    ? MHD_create_response_from_buffer(reply.Body.size(), const_cast<char*>(reply.Body.data()),
                                                      MHD_RESPMEM_MUST_COPY)
                    : MHD_create_response_from_buffer(reply.Static.size(),
                                                      const_cast<char*>(reply.Static.data()),
                                                      MHD_RESPMEM_PERSISTENT);
        }
        if (!r)
            return MHD_NO;
        for (const auto& [name, value] : SafetyHeaders)
            MHD_add_response_header(r, name, value);
        if (!reply.Type.empty())
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, reply.Type.c_str());
        for (const auto& [name, value] : reply.Headers)
            MHD_add_response_header(r, name.c_str(), value.c_str());
        const MHD_Result done = MHD_queue_response(c, static_cast<unsigned>(reply.Status), r);
        MHD_destroy_response(r);
        return done;
    }

    // Subscribes first, as the hub may refuse when it is full, and the client is then told to
    // retry. Once the response exists it owns the stream, and every way out frees it through
    // FreeStream.
    MHD_Result OpenStream(MHD_Connection* c, const Request& req) {
        const std::optional<std::string_view> lastId = req.Header("Last-Event-ID");
        std::shared_ptr<Subscriber> sub = Owner.model_.Events().Subscribe(lastId);
        if (!sub) {
            Reply busy = Fail(503, "too many event streams");
            busy.Headers.emplace_back("Retry-After", "2");
            return Queue(c, busy);
        }
        // The stream's place goes first: a client that reconnects before any event came still names
        // where it was.
        auto* s = new Stream{this, c, sub, fmt::format("retry: 2000\nid: {}\n\n", sub->After)};
        // The length is unknown, as the stream has no set end. ReadStream first sends the opening
        // text already in Out, then turns to the hub.
        MHD_Response* r =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ReadStream, s, &FreeStream);
        if (!r) {
            // Without a response nobody else will call the free callback, and the subscriber would
            // keep its place for good.
            FreeStream(s);
            return MHD_NO;
        }
        for (const auto& [name, value] : SafetyHeaders)
            MHD_add_response_header(r, name, value);
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
        MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
        MHD_add_response_header(r, "X-Accel-Buffering", "no"); // a reverse proxy passes events on at once
        const MHD_Result done = MHD_queue_response(c, MHD_HTTP_OK, r);
        MHD_destroy_response(r);
        return done;
    }

    // The request as a key: its method, path and every query parameter in order.
    static std::string KeyOf(MHD_Connection* c, const Request& req) {
        std::string key = fmt::format("{} {}", req.Method, req.Path);
        MHD_get_connection_values(
            c, MHD_GET_ARGUMENT_KIND,
            [](void* cls, MHD_ValueKind, const char* k, const char* v) {
                *static_cast<std::string*>(cls) += fmt::format("\n{}={}", k, v ? v : "");
                return MHD_YES;
            },
            &key);
        return key;
    }

    // A small answer is copied to its connection; a large one is shared, built once a second for the
    // same request, and refused for a while when the large answers held already reach their limit.
    MHD_Result Answer(MHD_Connection* c, const Request& req) {
        const std::string key = KeyOf(c, req);
        const uint64_t generation = Owner.model_.Generation();
        const bool gzip = AcceptsGzip(req);
        if (auto found = shared.Find(key, generation, gzip))
            return Queue(c, found->Meta, std::move(found->Body));
        Reply reply = Owner.Answer(req);
        if (reply.Body.size() <= SharedAnswers::From || !reply.Static.empty())
            return Queue(c, reply);
        auto kept = shared.Keep(key, generation, std::move(reply), gzip);
        if (!kept) {
            Reply busy = Fail(503, "busy: too many large answers are still being sent");
            busy.Headers.emplace_back("Retry-After", "5");
            return Queue(c, busy);
        }
        return Queue(c, kept->Meta, std::move(kept->Body));
    }

    static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char*, size_t* uploadSize, void** requestState) {
        Impl& self = *static_cast<Impl*>(cls);
        if (*requestState) { // a body goes on arriving after the answer: let it pass unread
            *uploadSize = 0;
            return MHD_YES;
        }
        *requestState = &self;
        self.HeadCame(c);
        auto lookup = [c](MHD_ValueKind kind) {
            return [c, kind](std::string_view key) -> std::optional<std::string_view> {
                const char* v = MHD_lookup_connection_value(c, kind, std::string(key).c_str());
                return v ? std::optional<std::string_view>(v) : std::nullopt;
            };
        };
        Request req{method, url, lookup(MHD_GET_ARGUMENT_KIND), lookup(MHD_HEADER_KIND), {}};
        MHD_get_connection_values(
            c, MHD_GET_ARGUMENT_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char*) {
                static_cast<std::vector<std::string>*>(cls)->emplace_back(key);
                return MHD_YES;
            },
            &req.Names);
        // Nothing here takes a body: one announced larger than a request needs is refused unread.
        if (const auto host = req.Header(MHD_HTTP_HEADER_HOST);
            host && !HostAllowed(*host, self.Owner.options_.Names))
            return self.Queue(c,
                              Fail(421, "this server answers to its addresses and its --server-name names"));
        int lengths = 0;
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char*) {
                *static_cast<int*>(cls) += strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0;
                return MHD_YES;
            },
            &lengths);
        if (lengths > 1)
            return self.Queue(c, Fail(400, "more than one Content-Length"));
        const auto length = req.Header(MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (req.Header(MHD_HTTP_HEADER_TRANSFER_ENCODING) ||
            (length && !BodyWithin(*length, self.Owner.options_.MaxBody)))
            return self.Queue(c, Fail(413, StatusText(413)));
        try {
            if (IsEventStream(req.Path) && (req.Method == "GET" || req.Method == "HEAD"))
                return self.OpenStream(c, req);
            return self.Answer(c, req);
        } catch (const std::exception&) {
            return self.Queue(c, Fail(500, StatusText(500)));
        }
    }
};

Server::Server(Model& model, ServerOptions options)
    : model_(model), options_(std::move(options)), impl_(std::make_unique<Impl>(*this)) {
    // The hub holds a bare pointer to Impl, so the destructor has to take this function back.
    model_.Events().SetWake([impl = impl_.get()] { impl->ResumeWaiting(false); });
}

Server::~Server() {
    // Comes first: SetWake waits for a call under way, so afterwards no publishing thread can
    // still be using Impl when it is destroyed.
    model_.Events().SetWake(nullptr);
    // Still set when Bind succeeded but no daemon took the socket over.
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

bool Server::Bind() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(options_.Port);
    if (const int e = ::getaddrinfo(options_.Host.c_str(), port.c_str(), &hints, &found); e != 0) {
        bindError_ = ::gai_strerror(e);
        return false;
    }
    // Frees the address list on every return below. The first address found is the one used.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR only: a restart binds at once past TIME_WAIT, but a second server on a port in use
    // fails instead of sharing it (SO_REUSEPORT would hand each request to either).
    const int yes = 1;
    // The calls run in this order and stop at the first that fails, so errno is that call's. It is
    // turned into text before close, which could overwrite it.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        bindError_ = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Asks the system which port was really bound, since with port 0 it chose one itself.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    family_ = found->ai_family;
    return true;
}

bool Server::Run() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.runMutex);
        if (impl.stopRequested || listenFd_ < 0)
            return listenFd_ >= 0;
        const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME |
                               (family_ == AF_INET6 ? MHD_USE_IPv6 : 0);
        impl.Daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Impl::OnRequest, &impl, MHD_OPTION_LISTEN_SOCKET, listenFd_,
            MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, options_.Threads), MHD_OPTION_CONNECTION_LIMIT,
            options_.MaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
            options_.PerAddress != 0 ? options_.PerAddress : std::max(8u, options_.MaxConnections / 4),
            MHD_OPTION_CONNECTION_TIMEOUT, options_.IdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            options_.ConnectionMemory, MHD_OPTION_UNESCAPE_CALLBACK, &Unescape, nullptr,
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, &impl, MHD_OPTION_NOTIFY_COMPLETED,
            &Impl::OnCompleted, &impl, MHD_OPTION_END);
        if (!impl.Daemon)
            return false;
        listenFd_ = -1; // the daemon's now
    }
    // The heartbeat and the heads' deadline, once a second, until Stop.
    auto nextBeat = std::chrono::steady_clock::now() + Heartbeat;
    std::unique_lock lock(impl.runMutex);
    while (!impl.runCv.wait_for(lock, std::chrono::seconds(1), [&] { return impl.stopRequested; })) {
        impl.EndLateHeads();
        if (std::chrono::steady_clock::now() >= nextBeat) {
            nextBeat += Heartbeat;
            impl.ResumeWaiting(true);
        }
    }
    lock.unlock();
    // Suspended streams are resumed to end them: the daemon must not stop with any suspended.
    impl.ResumeWaiting(false);
    MHD_stop_daemon(impl.Daemon);
    impl.Daemon = nullptr;
    return true;
}

void Server::Stop() {
    // Must come before streamsMutex is taken: closing the hub calls ResumeWaiting, which locks it,
    // and would deadlock.
    model_.Events().CloseAll();
    {
        std::lock_guard lock(impl_->streamsMutex);
        // Set before stopRequested, so the streams Run resumes at the end find it set and finish
        // instead of suspending again. The block releases this lock before runMutex is taken.
        impl_->closing = true;
    }
    std::lock_guard lock(impl_->runMutex);
    impl_->stopRequested = true;
    impl_->runCv.notify_all();
}

} // namespace web
