#pragma once
// A thread of its own for work that nobody waits for (a page call that may outlive its window).
// Not a detached std::thread: MinGW's thread library frees the record of a thread that is detached
// after it has already ended while that thread is still exiting, and the exiting thread's last
// steps then reach the record again after a new thread has taken it over. That new thread can
// then spin for ever at its first thread_local (seen under load, where a short call often ends
// before its creator gets to detach it). A system thread is no thread of that library's making: it
// gets its record on first use and gives it back itself as it ends.
#include <functional>

#include "base/error.hpp"

namespace veltrano::win {

// Runs `work` on a new thread and returns at once; an error when the system would not start one
// (the work then has not run).
[[nodiscard]] Status startWorker(std::function<void()> work);

}  // namespace veltrano::win
