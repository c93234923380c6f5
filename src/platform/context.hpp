#pragma once
// The shell's context: it ends when the window shuts down, and every outgoing request watches it,
// so closing the window cancels work in flight. Copies share one state.
#include <atomic>
#include <memory>

namespace veltrano {

class Context {
  public:
    Context() : state_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { state_->store(true); }
    bool cancelled() const { return state_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace veltrano
