/*
 * Builds the JavaScript that carries calls between the page and the native side, and reads the
 * messages that come back. The injected script numbers each call and keeps its promise under that
 * id; parsePageCall turns the posted text into a PageCall, and settleScript makes the script that
 * settles the promise with the same id.
 */
#include "platform/page_bridge.hpp"

#include "base/json_text.hpp"

namespace veltrano {

using nlohmann::json;

std::string bridgeScript(const std::vector<std::string>& operations, std::string_view post) {
    // A call is entered in pending before it is posted, so an answer that comes at once finds it.
    // Settling or a failed send deletes the entry, and a later answer for that id is ignored. The
    // two window properties cannot be redefined, so the script can run only once per page.
    return "(() => {\n"
           "  const post = " +
           std::string(post) +
           ";\n"
           "  const pending = new Map(); let next = 0;\n"
           "  const call = (name, args) => new Promise((resolve, reject) => {\n"
           "    const id = ++next; pending.set(id, { resolve, reject });\n"
           "    const fail = (e) => { if (pending.delete(id)) reject(e); };\n"
           "    try {\n"
           "      const sent = post(JSON.stringify({ id, name, args }));\n"
           "      if (sent && typeof sent.then === 'function') sent.then(null, fail);\n"
           "    } catch (e) { fail(e); }\n"
           "  });\n"
           "  const api = {};\n"
           "  for (const name of " +
           json(operations).dump() +
           ") api[name] = (...args) => call(name, args);\n"
           "  Object.defineProperty(window, 'veltrano', { value: Object.freeze(api) });\n"
           "  Object.defineProperty(window, '__veltranoSettle', { value: (id, ok, value) => {\n"
           "    const p = pending.get(id); if (!p) return; pending.delete(id);\n"
           "    (ok ? p.resolve : p.reject)(value);\n"
           "  } });\n"
           "})();\n";
}

std::optional<PageCall> parsePageCall(std::string_view text) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is_object()
    // rejects. Each contains() must come before its lookup, because a const json object may not be
    // indexed by a missing key.
    const json request = json::parse(text, nullptr, false);
    if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer() ||
        !request.contains("name") || !request["name"].is_string())
        return std::nullopt;
    PageCall call{request["id"].get<long long>(), request["name"].get<std::string>()};
    // Without args the call keeps the empty array from PageCall; when present, they are taken
    // whatever their JSON type.
    if (request.contains("args")) call.args = request["args"];
    return call;
}

std::string settleScript(long long id, bool ok, const json& value) {
    return "window.__veltranoSettle(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
           jsonText(value) + ");";
}

}  // namespace veltrano
