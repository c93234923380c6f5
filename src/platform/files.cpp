/*
 * Gives each refusal one static object, built on first call and reused afterwards.
 */
#include "platform/files.hpp"

namespace veltrano {

const Error& errIrregularFile() {
    static const Error e("not a regular file");
    return e;
}

const Error& errFileTooLarge() {
    static const Error e("file grew too large");
    return e;
}

}  // namespace veltrano
