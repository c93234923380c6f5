/*
 * Turns a JsonNode tree into compact or indented text. emit walks the tree and feeds tokens to one
 * Emitter, which decides commas, line breaks and indentation. emitRaw feeds it tokens scanned from
 * stored source text, so raw members come out in the same layout as built ones. String contents
 * take two paths: quote escapes decoded text, while appendRawString keeps the escapes already
 * there and adds only those of escapeSpecial.
 */
#include <string_view>

#include "base/text.hpp"
#include "configfiles/json.hpp"

namespace veltrano {
namespace {

// Characters that must never stand bare inside a written string: the HTML-sensitive three and the
// two JavaScript line terminators.
bool escapeSpecial(std::string_view s, std::size_t& i, std::string& out) {
    switch (s[i]) {
        case '<':
            out += "\\u003c";
            return true;
        case '>':
            out += "\\u003e";
            return true;
        case '&':
            out += "\\u0026";
            return true;
        default:
            break;
    }
    if (s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9") {
        out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        // Leaves i on the last of the three bytes, so that the caller's loop increment steps past
        // the whole character.
        i += 2;
        return true;
    }
    return false;
}

// Appends a string literal from the source: its escapes stay as written.
void appendRawString(std::string& out, std::string_view literal) {
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '\\') {
            ++i;
        } else if (c == '<' || c == '>' || c == '&' || c == '\xE2') {
            out.append(literal, plain, i - plain);
            // The byte E2 also begins ordinary characters, such as the euro sign (E2 82 AC). Then
            // only this byte is added here and the other two go out with the next run.
            if (!escapeSpecial(literal, i, out)) out += c;
            plain = i + 1;
        }
    }
    out.append(literal, plain, literal.size() - plain);
}

// Lays out tokens in one of the two forms; containers are tracked on a heap stack so that a deeply
// nested raw member costs no native stack.
class Emitter {
  public:
    explicit Emitter(bool indent) : indent_(indent) {}

    void key(std::string_view quoted) {
        separate();
        out_ += quoted;
        out_ += indent_ ? ": " : ":";
        // Tells the next startValue that its place is already set, so the value follows the colon
        // without a comma or line break.
        afterKey_ = true;
    }
    void keyLiteral(std::string_view literal) {
        separate();
        appendRawString(out_, literal);
        out_ += indent_ ? ": " : ":";
        afterKey_ = true;
    }
    void stringLiteral(std::string_view literal) {
        startValue();
        appendRawString(out_, literal);
    }
    void scalar(std::string_view text) {
        startValue();
        out_ += text;
    }
    void open(char c) {
        startValue();
        out_ += c;
        counts_.push_back(0);
    }
    void close(char c) {
        // The count is popped before the line break, so the bracket is indented like the line that
        // opened it. An empty container has count 0 and stays on one line as {} or [].
        const int count = counts_.back();
        counts_.pop_back();
        if (count > 0) newline();
        out_ += c;
    }
    std::string finish() {
        if (indent_) out_ += '\n';
        // The buffer is moved out, so an Emitter serves for one document.
        return std::move(out_);
    }

  private:
    void newline() {
        if (!indent_) return;
        out_ += '\n';
        out_.append(2 * counts_.size(), ' ');
    }
    void separate() {
        // With no container open this is the top-level value, which gets no comma or line break.
        // Inside [1,2] the count is 0 before the 1, so no comma, and 1 before the 2, so a comma
        // comes first.
        if (counts_.empty()) return;
        if (counts_.back()++ > 0) out_ += ',';
        newline();
    }
    void startValue() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        separate();
    }

    bool indent_;
    bool afterKey_ = false;
    std::vector<int> counts_;
    std::string out_;
};

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (escapeSpecial(s, i, out)) continue;
        if (appendShortEscape(static_cast<char>(c), out)) continue;
        if (c < 0x20) {
            appendUnicodeEscape(c, out);
        } else {
            // Bytes from 0x80 up are copied unchanged; nothing here checks that they form valid
            // UTF-8.
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Re-lays a validated source text token by token, keeping its member order and literals.
void emitRaw(Emitter& e, std::string_view t) {
    std::vector<bool> inObject;
    bool expectKey = false;
    for (std::size_t at = 0; at < t.size();) {
        const char c = t[at];
        // The colon is dropped because keyLiteral writes its own with the spacing of the layout.
        if (jsonSpace(c) || c == ':') {
            ++at;
        } else if (c == '{' || c == '[') {
            e.open(c);
            inObject.push_back(c == '{');
            expectKey = c == '{';
            ++at;
        } else if (c == '}' || c == ']') {
            e.close(c);
            inObject.pop_back();
            expectKey = false;
            ++at;
        } else if (c == ',') {
            // A string after a comma is a name only if the innermost container is an object. In
            // {"a":["b","c"]} the "c" follows a comma inside the array, so it goes out as a value.
            expectKey = !inObject.empty() && inObject.back();
            ++at;
        } else if (c == '"') {
            std::size_t end = at + 1;
            while (end < t.size() && t[end] != '"') end += t[end] == '\\' ? 2 : 1;
            const std::string_view literal = t.substr(at, end + 1 - at);
            expectKey ? e.keyLiteral(literal) : e.stringLiteral(literal);
            expectKey = false;
            at = end + 1;
        } else {
            std::size_t end = at;
            while (end < t.size() && !jsonSpace(t[end]) && t[end] != ',' && t[end] != '}' &&
                   t[end] != ']')
                ++end;
            // Numbers are copied as spelled, so 1.0 or 1e5 is not reformatted.
            e.scalar(t.substr(at, end - at));
            at = end;
        }
    }
}

void emit(Emitter& e, const JsonNode& node);

void emitJson(Emitter& e, const nlohmann::json& j) {
    if (j.is_object()) {
        e.open('{');
        for (const auto& [name, value] : j.items()) {
            e.key(quote(name));
            emitJson(e, value);
        }
        e.close('}');
    } else if (j.is_array()) {
        e.open('[');
        for (const auto& value : j) emitJson(e, value);
        e.close(']');
    } else if (j.is_string()) {
        // The text is already quoted and escaped, so it goes out as a scalar and is not scanned
        // again by stringLiteral.
        e.scalar(quote(j.get_ref<const std::string&>()));
    } else {
        e.scalar(j.dump());
    }
}

void emit(Emitter& e, const JsonNode& node) {
    if (const auto* j = std::get_if<nlohmann::json>(&node.value)) {
        emitJson(e, *j);
    } else if (const auto* raw = std::get_if<RawJson>(&node.value)) {
        emitRaw(e, raw->text);
    } else if (const auto* map = std::get_if<JsonMap>(&node.value)) {
        e.open('{');
        for (const auto& [name, value] : *map) {
            e.key(quote(name));
            emit(e, value);
        }
        e.close('}');
    } else {
        e.open('[');
        for (const auto& value : std::get<JsonList>(node.value)) emit(e, value);
        e.close(']');
    }
}

std::string write(const JsonNode& node, bool indent) {
    Emitter e(indent);
    emit(e, node);
    return e.finish();
}

}  // namespace

std::string writeCompact(const JsonNode& node) {
    return write(node, false);
}
std::string writeIndented(const JsonNode& node) {
    return write(node, true);
}

}  // namespace veltrano
