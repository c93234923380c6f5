#include "platform/console.hpp"

namespace veltrano {

const Error& errInputCancelled() {
    static const Error e("已取消输入。");
    return e;
}

}  // namespace veltrano
