#pragma once
// A real HTTP server on 127.0.0.1 for one test: handlers are plain httplib handlers, requests are
// counted, and slow handlers can wait on `released()` so the server stops without delay.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class Loopback {
  public:
    Loopback() = default;
    ~Loopback() {
        release_ = true;
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    // Call after the handlers are registered.
    void start() {
        server.set_pre_routing_handler([this](const auto&, auto&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // A stop before the loop runs would be missed, leaving the destructor waiting for ever.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Waits up to `limit`, returning early once the test is over.
    void stall(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!release_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    httplib::Server server;
    std::atomic<int> requests{0};

  private:
    std::atomic<bool> release_{false};
    int port_ = 0;
    std::thread thread_;
};
