#pragma once
// The HTTP side: the built-in pages, the JSON views and the event stream over one Model, served by
// GNU libmicrohttpd from a few threads that wait on epoll. A slow or idle client holds a socket and a
// bounded buffer, never a thread.
#include "web_model.h"
#include "web_request.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct ServerOptions {
    std::string Host = "127.0.0.1";
    // Besides IP addresses and localhost, the names a request's Host may give (a page served under a
    // name another site's DNS could point here, read by a browser, would hand that site the API).
    std::vector<std::string> Names;
    int Port = 8080;
    unsigned Threads = 2;           // each waits on its own epoll set for its share of connections
    unsigned MaxConnections = 1000; // open at once, event streams and idle keep-alive included
    // From one address at once; 0 for a quarter of MaxConnections (at least 8), so that one client
    // cannot take the connections every other needs.
    unsigned PerAddress = 0;
    unsigned IdleSeconds = 10;       // a connection that moves nothing for this long is closed
    unsigned HeadSeconds = 10;       // a request's head arrives whole within this, however it trickles
    size_t MaxBody = 16 * 1024;      // a request body announced larger is refused
    size_t ConnectionMemory = 32768; // per connection: the request head and the write buffer
    // Answers larger than a connection's buffer are served from one shared copy, the same request's
    // for a second; all such copies together hold at most this, and a client has this long to read one.
    size_t HeldAnswers = size_t{256} << 20;
    unsigned AnswerSeconds = 120;
};

// Every error the server answers, in one form: {"error":{"code":404,"message":"…"}}.
Reply Fail(int status, std::string_view message);

class Server {
public:
    Server(Model& model, ServerOptions options);
    ~Server();
    // Binds; false when the address cannot be had, with the reason in BindError. Port 0 picks a free one.
    bool Bind();
    const std::string& BindError() const { return bindError_; }
    int Port() const { return port_; }
    // Serves until Stop (from another thread or a signal watcher); false when serving could not begin.
    bool Run();
    void Stop();
    // The answer to a request that is not an event stream.
    Reply Answer(const Request& req);

    struct Impl;

private:
    Model& model_;
    ServerOptions options_;
    std::unique_ptr<Impl> impl_;
    int listenFd_ = -1;
    int family_ = 0;
    int port_ = 0;
    std::string bindError_;
};

// The page files built into the program, by the name the pages use.
struct Asset {
    const char* Name;
    const char* Type;
    const unsigned char* Data;
    size_t Size;
};
const Asset* FindAsset(std::string_view name);

} // namespace web
