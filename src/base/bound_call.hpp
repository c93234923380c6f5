#pragma once
// A member function as the page calls it: its arguments come as a JSON array, each of which must
// be text, and its answer goes back as JSON, by the `toJson` found beside the answer's type (null
// for a Status, the error's sentence for a failure).
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace veltrano {

using BoundCall = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;

inline nlohmann::json toJson(const std::string& text) {
    return text;
}
inline nlohmann::json toJson(bool value) {
    return value;
}
// An answer already in JSON, or a plain value JSON takes as it is (a list of texts).
inline nlohmann::json toJson(const nlohmann::json& value) {
    return value;
}

namespace bound {

inline Result<nlohmann::json> answer(const Status& done) {
    if (!done) return fail(done.error());
    return nlohmann::json(nullptr);
}
template <class T>
Result<nlohmann::json> answer(const Result<T>& result) {
    if (!result) return fail(result.error());
    return toJson(*result);
}
template <class T>
Result<nlohmann::json> answer(const T& value) {
    return toJson(value);
}

template <class F, std::size_t... I>
Result<nlohmann::json> callWith(const F& f, const nlohmann::json& args, std::index_sequence<I...>) {
    std::array<Result<std::string>, sizeof...(I)> texts{
        (I < args.size() && args[I].is_string() ? Result<std::string>(args[I].get<std::string>())
                                                : fail("操作参数无效。"))...};
    for (const auto& text : texts)
        if (!text) return fail(text.error());
    return answer(f(*texts[I]...));
}

}  // namespace bound

template <class C, class R, class... A>
BoundCall boundCall(C* self, R (C::*op)(A...)) {
    return [self, op](const nlohmann::json& args) {
        auto call = [&](const auto&... a) { return (self->*op)(a...); };
        return bound::callWith(call, args, std::index_sequence_for<A...>{});
    };
}

template <class C, class R, class... A>
BoundCall boundCall(const C* self, R (C::*op)(A...) const) {
    return [self, op](const nlohmann::json& args) {
        auto call = [&](const auto&... a) { return (self->*op)(a...); };
        return bound::callWith(call, args, std::index_sequence_for<A...>{});
    };
}

}  // namespace veltrano
