#include "platform/windows/worker.hpp"

#include <process.h>

#include <memory>

#include "platform/windows/wide.hpp"

namespace veltrano::win {
namespace {

unsigned __stdcall runWorker(void* parameter) {
    const std::unique_ptr<std::function<void()>> work(
        static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

}  // namespace

Status startWorker(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    // _beginthreadex rather than CreateThread: the C runtime sets up and frees its own part of the
    // thread. Once the thread is there, it owns the work.
    const Handle thread(
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, runWorker, owned.get(), 0, nullptr)));
    if (!thread.valid()) return std::unexpected(lastError("_beginthreadex"));
    [[maybe_unused]] auto* handed = owned.release();
    return {};
}

}  // namespace veltrano::win
