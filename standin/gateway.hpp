#pragma once
// A stand-in for the gateway and the documentation site on 127.0.0.1, answering from a
// fixed table of demo keys so that every answer the assistant handles can be produced on demand.
#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool_site.hpp"
#include "update_site.hpp"

namespace standin {

struct DemoKey {
    std::string key;
    std::string purpose;
};

// The demo keys and what each one shows, in the order the README lists them.
const std::vector<DemoKey>& demoKeys();

// A certificate and its key (PEM files) to serve HTTPS with; both empty: plain HTTP.
struct Tls {
    std::string certFile, keyFile;
};

class Server {
  public:
    // Binds 127.0.0.1 on `port` (0: a free port) and serves on a thread of its own.
    explicit Server(int port = 0, const UpdateSite& updates = {}, const ToolSite& tools = {},
                    const Tls& tls = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    // The paths asked for so far, in order.
    std::vector<std::string> requested() const;
    // A model call as it arrived: its path and the credentials it carried (empty when absent).
    struct SeenCall {
        std::string path, authorization, apiKey;
    };
    std::vector<SeenCall> callsSeen() const;
    std::string origin() const {
        return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
    }
    bool ok() const { return port_ > 0; }

  private:
    // Answers for testing an HTTP client itself: /test/bytes/N (N bytes), /test/redirect (302),
    // /test/stall[/…] (headers after 30 s), /test/endless (a body that never ends).
    void transportScenarios();
    // POST /v1/responses (a short event stream) and /v1/messages (one message) for a model the
    // key lists; 401 for an unknown key, 403 for a model it does not list.
    void modelCalls();

    std::atomic<bool> stopping_{false};
    mutable std::mutex logged_;
    std::vector<std::string> requested_;  // under logged_
    std::vector<SeenCall> calls_;         // under logged_
    bool tls_ = false;
    std::unique_ptr<httplib::Server> owned_;
    httplib::Server& http_;
    int port_ = -1;
    std::thread thread_;
};

}  // namespace standin
