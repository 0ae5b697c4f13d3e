#pragma once
// The HTTP side: the built-in pages, the JSON views and the event stream over one Model.
#include "web_model.h"

#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace web {

struct ServerOptions {
    std::string Host = "127.0.0.1";
    int Port = 8080;
    size_t Threads = 24; // requests served at once, SSE streams included
    size_t Queued = 64;  // accepted connections waiting for a thread
    size_t MaxBody = 16 * 1024;
};

class Server {
public:
    Server(Model& model, ServerOptions options);
    ~Server();
    // Binds; false when the address cannot be had. Port 0 picks a free one.
    bool Bind();
    int Port() const { return port_; }
    // Serves until Stop (from another thread or a signal watcher).
    void Run();
    void Stop();

private:
    void Routes();
    Model& model_;
    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;
    std::vector<std::string> paths_; // what GET answers; a "*" at the end: any path it begins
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
