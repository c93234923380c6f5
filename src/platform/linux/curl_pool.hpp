#pragma once
// The idle handles of one HTTP client. A libcurl handle keeps its connections, its DNS entries
// and its TLS sessions after a transfer, so the next request of the client to the same host
// reuses the connection instead of paying another TCP and TLS handshake: over a long link a
// Codex connect's two gateway queries then cost three round trips instead of four (six with TLS).
#include <mutex>
#include <utility>
#include <vector>

#include "platform/linux/curl_handle.hpp"

namespace veltrano {

class CurlPool {
  public:
    // A handle on loan: an idle one with every option reset, or a new one (empty when libcurl
    // cannot make it). It goes back to the pool when the loan ends.
    class Loan {
      public:
        Loan(CurlPool& pool, CurlHandle handle) : pool_(pool), handle_(std::move(handle)) {}
        ~Loan() {
            if (handle_) pool_.giveBack(std::move(handle_));
        }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        [[nodiscard]] CURL* get() const { return handle_.get(); }
        explicit operator bool() const { return static_cast<bool>(handle_); }

      private:
        CurlPool& pool_;
        CurlHandle handle_;
    };

    [[nodiscard]] Loan lend() {
        std::unique_lock lock(mutex_);
        if (idle_.empty()) {
            lock.unlock();
            return Loan(*this, newCurlHandle());
        }
        CurlHandle h = std::move(idle_.back());
        idle_.pop_back();
        lock.unlock();
        curl_easy_reset(h.get());  // options only: connections and caches stay
        return Loan(*this, std::move(h));
    }

  private:
    // Requests at once are few (a page call, the check-up's probes); more idle handles than that
    // only hold connections open.
    void giveBack(CurlHandle h) {
        const std::lock_guard lock(mutex_);
        if (idle_.size() < 4) idle_.push_back(std::move(h));
    }

    std::mutex mutex_;
    std::vector<CurlHandle> idle_;  // under mutex_
};

}  // namespace veltrano
