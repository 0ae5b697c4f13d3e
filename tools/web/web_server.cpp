// Routes of pendulum-web on cpp-httplib: every answer is built in or computed, never a file.
#include "web_server.h"

#include "web_json.h"
#include "web_metrics.h"

#include <httplib.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

namespace {

constexpr int DefaultPoints = 2000;
constexpr int MaxPoints = 20000;
constexpr auto Heartbeat = std::chrono::seconds(15);
constexpr size_t EventLinesShown = 50;
constexpr size_t MaxCsvLines = 200'000; // about three weeks of records a few seconds apart

// A fixed pool with a bounded queue: when it is full the listener runs the connection itself, so
// it accepts no more until a thread is free and the kernel's backlog holds or refuses the rest.
class BoundedPool : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, size_t queued) : max_(queued) {
        for (size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock lock(mutex_);
            if (queue_.size() >= max_) {
                lock.unlock();
                fn();
                return;
            }
            queue_.push_back(std::move(fn));
        }
        ready_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            down_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return down_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }
    size_t max_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool down_ = false;
};

void Json(httplib::Response& res, const std::string& body) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json; charset=utf-8");
}

// Every error the server answers, in one form: {"error":{"code":404,"message":"…"}}.
void Fail(httplib::Response& res, int status, std::string_view message) {
    res.status = status;
    Json(res, fmt::format("{{\"error\":{{\"code\":{},\"message\":{}}}}}\n", status, JsonString(message)));
}

std::string_view StatusText(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 404:
        return "no such path";
    case 405:
        return "method not allowed";
    case 413:
        return "request too large";
    case 414:
        return "address too long";
    case 503:
        return "too busy";
    default:
        return status < 500 ? "bad request" : "internal error";
    }
}

// The span a series asks for: from and to (default the whole run), or why not.
std::optional<std::pair<int64_t, int64_t>> Span(const httplib::Request& req, const Snapshot& s) {
    const int64_t lastMs = s.Last ? s.Last->TimeMs : s.NowMs;
    std::optional<int64_t> from = s.FirstMs.value_or(lastMs), to = lastMs;
    if (req.has_param("from"))
        from = ParseTime(req.get_param_value("from"));
    if (req.has_param("to"))
        to = ParseTime(req.get_param_value("to"));
    if (!from || !to || *from > *to)
        return std::nullopt;
    return std::pair(*from, *to);
}

constexpr std::string_view SpanHelp =
    "from and to: RFC 3339 (2025-02-03T07:04:09+01:00) or the console's wall clock (2025-02-03T07:04), "
    "from before to";

} // namespace

Server::Server(Model& model, ServerOptions options)
    : model_(model), options_(std::move(options)), http_(std::make_unique<httplib::Server>()) {
    const size_t threads = options_.Threads, queued = options_.Queued;
    http_->new_task_queue = [threads, queued] { return new BoundedPool(threads, queued); };
    http_->set_payload_max_length(options_.MaxBody);
    http_->set_read_timeout(5, 0);
    http_->set_write_timeout(5, 0);
    http_->set_keep_alive_timeout(5);
    http_->set_keep_alive_max_count(100);
    // Nothing of the page comes from another host, and no other site may frame it.
    http_->set_default_headers({
        {"Content-Security-Policy",
         "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    });
    Routes();
}

Server::~Server() = default;

namespace {

// The paths a GET pattern of Routes answers, to tell 405 from 404 without compiling patterns again:
// "(?:/v1)?" both ways, "\\." a dot, and a group at the end any name under its folder ("*" ends a prefix).
std::vector<std::string> PathsOf(std::string pattern) {
    for (size_t at; (at = pattern.find("\\.")) != std::string::npos;)
        pattern.replace(at, 2, ".");
    const std::string version = "(?:/v1)?";
    if (const size_t at = pattern.find(version); at != std::string::npos) {
        std::string with = pattern;
        return {pattern.erase(at, version.size()), with.replace(at, version.size(), "/v1")};
    }
    if (const size_t group = pattern.find('('); group != std::string::npos)
        return {pattern.substr(0, group) + "*"};
    return {pattern};
}

} // namespace

void Server::Routes() {
    auto page = [](const char* name) {
        return [name](const httplib::Request&, httplib::Response& res) {
            const Asset* a = FindAsset(name);
            res.set_content(reinterpret_cast<const char*>(a->Data), a->Size, a->Type);
        };
    };
    const auto get = [this](const std::string& path, httplib::Server::Handler handler) {
        http_->Get(path, std::move(handler));
        for (std::string& p : PathsOf(path))
            paths_.push_back(std::move(p));
    };
    get("/", page("index.html"));
    get("/kiosk", page("kiosk.html"));
    get(R"(/assets/([A-Za-z0-9_.\-]{1,64}))", [](const httplib::Request& req, httplib::Response& res) {
        const Asset* a = FindAsset(req.matches[1].str());
        if (!a || std::string_view(a->Name).ends_with(".html"))
            return Fail(res, 404, StatusText(404));
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(reinterpret_cast<const char*>(a->Data), a->Size, a->Type);
    });
    // The versioned API; the first paths without a version stay as aliases.
    get(R"(/api(?:/v1)?/state)",
        [this](const httplib::Request&, httplib::Response& res) { Json(res, model_.StateJson()); });
    get(R"(/api(?:/v1)?/eventlog)", [this](const httplib::Request&, httplib::Response& res) {
        Json(res, model_.EventsJson(EventLinesShown));
    });
    get(R"(/api(?:/v1)?/series)", [this](const httplib::Request& req, httplib::Response& res) {
        const auto span = Span(req, model_.Take());
        int points = DefaultPoints;
        if (req.has_param("points")) {
            const std::string p = req.get_param_value("points");
            points = p.size() <= 6 && !p.empty() && p.find_first_not_of("0123456789") == std::string::npos
                         ? std::stoi(p)
                         : -1;
        }
        if (!span || points < 2 || points > MaxPoints)
            return Fail(res, 400, fmt::format("{}; points: 2 to {}", SpanHelp, MaxPoints));
        Json(res, model_.SeriesJson(span->first, span->second, points));
    });
    get(R"(/api/v1/series\.csv)", [this](const httplib::Request& req, httplib::Response& res) {
        const auto span = Span(req, model_.Take());
        if (!span)
            return Fail(res, 400, SpanHelp);
        const std::optional<std::string> csv = model_.SeriesCsv(span->first, span->second, MaxCsvLines);
        if (!csv)
            return Fail(res, 400, fmt::format("more than {} records: ask for a shorter span", MaxCsvLines));
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Disposition", "attachment; filename=\"pendulum-series.csv\"");
        res.set_content(*csv, "text/csv; charset=utf-8; header=present");
    });
    get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(MetricsText(model_.Take(), model_.Events().Count()), MetricsType);
    });
    get(R"(/api(?:/v1)?/events)", [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> lastId;
        if (req.has_header("Last-Event-ID"))
            lastId = req.get_header_value("Last-Event-ID");
        std::shared_ptr<Subscriber> sub = model_.Events().Subscribe(lastId);
        if (!sub) {
            res.set_header("Retry-After", "2");
            return Fail(res, 503, "too many event streams");
        }
        // The stream's place goes first: a client that reconnects before any event came still
        // names where it was.
        const std::string hello = fmt::format("retry: 2000\nid: {}\n\n", sub->After);
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no"); // a reverse proxy passes events on at once
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, sub, hello, started = false](size_t, httplib::DataSink& sink) mutable {
                if (!started) {
                    started = true;
                    return sink.write(hello.data(), hello.size());
                }
                std::optional<std::string> next = model_.Events().Next(*sub, Heartbeat);
                if (!next)
                    return false;
                if (next->empty())
                    *next = ": still here\n\n";
                return sink.write(next->data(), next->size());
            },
            [this, sub](bool) { model_.Events().Unsubscribe(sub); });
    });
    // Other methods: 405 where GET would answer, else 404.
    const auto otherMethod = [this](const httplib::Request& req, httplib::Response& res) {
        const bool known = std::any_of(paths_.begin(), paths_.end(), [&](const std::string& p) {
            return p.ends_with('*') ? req.path.starts_with(p.substr(0, p.size() - 1)) : req.path == p;
        });
        if (!known)
            return Fail(res, 404, StatusText(404));
        res.set_header("Allow", "GET, HEAD");
        Fail(res, 405, "only GET and HEAD");
    };
    http_->Post(".*", otherMethod);
    http_->Put(".*", otherMethod);
    http_->Patch(".*", otherMethod);
    http_->Delete(".*", otherMethod);
    http_->Options(".*", otherMethod);
    http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Fail(res, res.status, StatusText(res.status));
    });
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Fail(res, 500, "internal error");
    });
}

bool Server::Bind() {
    // SO_REUSEADDR only: a restart binds at once past TIME_WAIT, but a second server on a port in use
    // fails instead of sharing it (SO_REUSEPORT would hand each request to either).
    http_->set_socket_options([](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (options_.Port == 0)
        port_ = http_->bind_to_any_port(options_.Host);
    else
        port_ = http_->bind_to_port(options_.Host, options_.Port) ? options_.Port : -1;
    return port_ > 0;
}

void Server::Run() {
    http_->listen_after_bind();
}

void Server::Stop() {
    model_.Events().CloseAll();
    http_->stop();
}

} // namespace web
