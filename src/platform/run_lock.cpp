/*
 * Holds the one shared error for a lock already taken, built on first use.
 */
#include "platform/run_lock.hpp"

namespace veltrano {

const Error& errRunLockHeld() {
    static const Error held("另一个接入助手（窗口或命令）正在修改配置，请等它完成后重试。");
    return held;
}

}  // namespace veltrano
