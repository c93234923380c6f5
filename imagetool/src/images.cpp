// generate and edit: one request to the gateway's image API, the pictures written as PNG files.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "base/image_tool_layout.hpp"
#include "commands.hpp"
#include "os.hpp"
#include "text.hpp"

namespace pictavo {
namespace fs = std::filesystem;
using nlohmann::json;
namespace {

// Turns a prompt, and for edit a picture too, into one POST to the gateway and saves the base64
// pictures of the answer. generate and edit check the request, load the key that install saved,
// build a JSON or multipart body and hand it to send, which calls post and sorts the outcome into
// exit codes. Only a 200 answer reaches savePictures. A failure is printed through failWith where
// it is found, so the callers just pass the code up.
constexpr const char* kDefaultModel = "gpt-image-2.6-sunburst";

int failWith(int code, const std::string& text) {
    std::fprintf(stderr, "veltrano-pictavo-tool: %s\n", text.c_str());
    return code;
}

// A missing file and a malformed key both give nullopt, so the caller shows one message for
// either. Trimming drops the line end that install writes after the key.
std::optional<std::string> savedKey(const Settings& settings) {
    const fs::path file = settings.codexHome / veltrano::image_tool::kToolsFolder /
                          veltrano::image_tool::kFolder / veltrano::image_tool::kKeyFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::string key(trim(text));
    if (!keyLooksValid(key)) return std::nullopt;
    return key;
}

// The gateway's own words for a refusal, on one line and short.
std::string refusalText(const Reply& reply) {
    std::string message;
    // Parsing with exceptions off gives a discarded value for bad JSON, and is_object is then
    // false. The order of the tests matters because value throws on anything but an object; a
    // missing message becomes null and fails is_string.
    const json body = json::parse(reply.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_object() &&
        body["error"].value("message", json()).is_string())
        message = body["error"]["message"].get<std::string>();
    for (char& c : message)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (message.size() > 300) message.resize(300);
    std::string text =
        "the gateway refused the request (HTTP " + std::to_string(reply.status) + ")";
    return message.empty() ? text : text + ": " + message;
}

// One picture keeps the requested name unchanged. With two, "pics/cat.png" becomes
// "pics/cat-1.png" and "pics/cat-2.png", and a name without an extension gets .png.
fs::path outputPath(const ImageRequest& request, std::size_t index, std::size_t count) {
    fs::path base = request.out.empty() ? fs::path("veltrano-image.png") : request.out;
    if (count == 1) return base;
    const fs::path extension = base.has_extension() ? base.extension() : fs::path(".png");
    fs::path name = base.stem();
    name += "-" + std::to_string(index + 1);
    name += extension;
    return base.parent_path() / name;
}

// Writes each picture of the answer and prints its full path.
int savePictures(const ImageRequest& request, const Reply& reply) {
    const json body = json::parse(reply.body, nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_array() ||
        body["data"].empty())
        return failWith(kFailed, "the gateway's answer holds no picture");
    const auto& data = body["data"];
    // Pictures are saved in turn, so those before a bad item stay on disk and stay listed although
    // the exit code reports a failure.
    for (std::size_t i = 0; i < data.size(); ++i) {
        const json& item = data[i];
        if (!item.is_object() || !item.value("b64_json", json()).is_string())
            return failWith(kFailed, "the gateway's answer holds no picture");
        auto png = base64Decode(item["b64_json"].get<std::string>());
        if (!png || png->empty()) return failWith(kFailed, "the gateway's picture is not base64");
        const fs::path path = outputPath(request, i, data.size());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(png->data(), static_cast<std::streamsize>(png->size()));
        // Closing flushes the buffer, so the test after it catches a failed open, a failed write
        // and a full disk alike.
        out.close();
        if (!out) return failWith(kUnwritable, "cannot write " + utf8(path));
        std::error_code ec;
        const fs::path shown = fs::absolute(path, ec);
        std::printf("%s\n", utf8(ec ? path : shown).c_str());
    }
    return kOk;
}

int send(const Settings& settings, const ImageRequest& request, const std::string& endpoint,
         const std::string& contentType, const std::string& body, const std::string& key) {
    auto reply = post(settings.apiBase + endpoint, key, contentType, body, request.timeout);
    // The time-out is tested first because it has its own exit code; in the same way 401 and 403
    // are taken out before the general test for 200.
    if (!reply && reply.error().kind == NetFailure::timeout)
        return failWith(kTimedOut, "no answer from the gateway within " +
                                       std::to_string(request.timeout.count()) + " s");
    if (!reply) return failWith(kFailed, "cannot reach the gateway: " + reply.error().text);
    if (reply->status == 401 || reply->status == 403)
        return failWith(kBadKey, "the gateway refused the saved key (HTTP " +
                                     std::to_string(reply->status) + ")");
    if (reply->status != 200) return failWith(kRefused, refusalText(*reply));
    return savePictures(request, *reply);
}

// An empty optional means the request is good; otherwise the error is already printed and the
// value is the exit code.
std::optional<int> checkRequest(const ImageRequest& request) {
    if (trim(request.prompt).empty()) return failWith(kUsage, "--prompt needs a text");
    if (!request.size.empty() && !sizeLooksValid(request.size))
        return failWith(kUsage, "--size takes WIDTHxHEIGHT, for example 2048x2048");
    return std::nullopt;
}

std::string boundaryPart(const std::string& boundary, const std::string& name,
                         const std::string& value) {
    // The blank line ends the part's headers, and the last CRLF lets the boundary of the next part
    // start on its own line.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

}  // namespace

int generate(const Settings& settings, const ImageRequest& request) {
    if (auto bad = checkRequest(request)) return *bad;
    auto key = savedKey(settings);
    if (!key) return failWith(kBadKey, "no saved key: run install --key-stdin first");
    json body = {{"model", request.model.empty() ? kDefaultModel : request.model},
                 {"prompt", request.prompt},
                 {"n", 1},
                 {"response_format", "b64_json"}};
    // An empty size is left out of the body, so the model picks its own.
    if (!request.size.empty()) body["size"] = request.size;
    return send(settings, request, "/images/generations", "application/json", body.dump(), *key);
}

int edit(const Settings& settings, const ImageRequest& request) {
    if (auto bad = checkRequest(request)) return *bad;
    std::ifstream in(request.image, std::ios::binary);
    if (request.image.empty() || !in)
        return failWith(kUsage, "--image needs a picture file that can be read");
    const std::string picture(std::istreambuf_iterator<char>(in), {});
    auto key = savedKey(settings);
    if (!key) return failWith(kBadKey, "no saved key: run install --key-stdin first");
    const std::string boundary = "veltrano-pictavo-boundary-7c1f0e";
    std::string body =
        boundaryPart(boundary, "model", request.model.empty() ? kDefaultModel : request.model) +
        boundaryPart(boundary, "prompt", request.prompt) + boundaryPart(boundary, "n", "1") +
        boundaryPart(boundary, "response_format", "b64_json");
    if (!request.size.empty()) body += boundaryPart(boundary, "size", request.size);
    // The picture goes last, as raw bytes. The CRLF before the closing boundary belongs to the
    // delimiter and not to the picture, and the two hyphens after the boundary end the body.
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" +
            utf8(request.image.filename()) + "\"\r\nContent-Type: image/png\r\n\r\n" + picture +
            "\r\n--" + boundary + "--\r\n";
    return send(settings, request, "/images/edits", "multipart/form-data; boundary=" + boundary,
                body, *key);
}

}  // namespace pictavo
