#include "configfiles/jsonc.hpp"

#include <optional>

#include "configfiles/json.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

const char* const kNotJsonc = "不是有效的 JSON 或 JSONC";

// Reads the text once, as a JSONC value's tokens; every position is a byte offset into it.
class JsoncScanner {
  public:
    explicit JsoncScanner(std::string_view text) : t_(text) {}

    // Past white space and comments; npos for a comment that never ends.
    std::size_t skip(std::size_t at) const {
        while (at < t_.size()) {
            if (jsonSpace(t_[at])) {
                ++at;
            } else if (t_.substr(at, 2) == "//") {
                at = t_.find('\n', at);
                if (at == std::string_view::npos) return t_.size();
            } else if (t_.substr(at, 2) == "/*") {
                at = t_.find("*/", at + 2);
                if (at == std::string_view::npos) return std::string_view::npos;
                at += 2;
            } else {
                break;
            }
        }
        return at;
    }

    // The end of the value starting at `at`; npos when there is none.
    std::size_t value(std::size_t at) const {
        if (at >= t_.size()) return std::string_view::npos;
        const char c = t_[at];
        if (c == '"') return string(at);
        if (c == '{' || c == '[') return nested(at);
        std::size_t end = at;
        while (end < t_.size() && !jsonSpace(t_[end]) &&
               std::string_view(",]}/").find(t_[end]) == std::string_view::npos)
            ++end;
        return end == at ? std::string_view::npos : end;
    }

    std::size_t string(std::size_t at) const {
        for (std::size_t i = at + 1; i < t_.size(); ++i) {
            if (t_[i] == '\\') {
                ++i;
            } else if (t_[i] == '"') {
                return i + 1;
            }
        }
        return std::string_view::npos;
    }

    std::string_view text() const { return t_; }

  private:
    std::size_t nested(std::size_t at) const {
        const char close = t_[at] == '{' ? '}' : ']';
        std::size_t i = skip(at + 1);
        while (i != std::string_view::npos && i < t_.size() && t_[i] != close) {
            if (close == '}') {
                const std::size_t name = string(i);
                if (t_[i] != '"' || name == std::string_view::npos) return std::string_view::npos;
                i = skip(name);
                if (i == std::string_view::npos || i >= t_.size() || t_[i] != ':')
                    return std::string_view::npos;
                i = skip(i + 1);
            }
            if (i == std::string_view::npos) return i;
            i = value(i);
            if (i == std::string_view::npos) return i;
            i = skip(i);
            if (i != std::string_view::npos && i < t_.size() && t_[i] == ',') i = skip(i + 1);
        }
        return i == std::string_view::npos || i >= t_.size() ? std::string_view::npos : i + 1;
    }

    std::string_view t_;
};

// The text without comments and trailing commas: plain JSON when the text was JSONC.
std::string withoutComments(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    const JsoncScanner s(text);
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            const std::size_t end = s.string(at);
            if (end == std::string_view::npos) return out.append(text.substr(at));
            out.append(text.substr(at, end - at));
            at = end;
        } else if (text.substr(at, 2) == "//" || text.substr(at, 2) == "/*") {
            const std::size_t end = s.skip(at);
            if (end == std::string_view::npos) return out + "/*";  // left invalid
            out += ' ';
            at = end;
        } else if (c == ',') {
            const std::size_t next = s.skip(at + 1);
            const std::size_t before = out.find_last_not_of(" \t\r\n");
            const bool afterValue =
                before != std::string::npos &&
                std::string_view("{[,").find(out[before]) == std::string_view::npos;
            if (afterValue && next != std::string_view::npos && next < text.size() &&
                (text[next] == '}' || text[next] == ']')) {
                out += ' ';
            } else {
                out += ',';
            }
            ++at;
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

struct JsoncMember {
    std::string name;
    std::size_t nameAt, valueAt, valueEnd;
    std::optional<std::size_t> comma;  // the comma after it
};

struct JsoncObject {
    std::size_t open, close;  // the braces
    std::vector<JsoncMember> members;
};

// The members of the object whose "{" is at `open` (text known to be valid JSONC).
JsoncObject membersOf(const JsoncScanner& s, std::size_t open) {
    JsoncObject o{open, 0, {}};
    std::size_t i = s.skip(open + 1);
    const std::string_view t = s.text();
    while (t[i] != '}') {
        const std::size_t nameEnd = s.string(i);
        JsoncMember m{json::parse(t.substr(i, nameEnd - i)).get<std::string>(), i, 0, 0,
                      std::nullopt};
        m.valueAt = s.skip(s.skip(nameEnd) + 1);
        m.valueEnd = s.value(m.valueAt);
        i = s.skip(m.valueEnd);
        if (t[i] == ',') {
            m.comma = i;
            i = s.skip(i + 1);
        }
        o.members.push_back(std::move(m));
    }
    o.close = i;
    return o;
}

// The white space that starts the line holding `at`.
std::string indentAt(std::string_view t, std::size_t at) {
    std::size_t start = t.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = start;
    while (end < at && (t[end] == ' ' || t[end] == '\t')) ++end;
    return std::string(t.substr(start, end - start));
}

// `value` laid out with two spaces a level, its later lines indented by `indent`.
std::string laidOut(const json& value, const std::string& indent) {
    std::string text = value.dump(2);
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// The value `path` (from `from`) stands for when none of it exists yet.
json nestedValue(const std::vector<std::string>& path, std::size_t from, const json& value) {
    json v = value;
    for (std::size_t i = path.size(); i-- > from + 1;) v = json{{path[i], v}};
    return v;
}

std::string setIn(std::string_view t, std::size_t open, const std::vector<std::string>& path,
                  std::size_t depth, const json& value) {
    const JsoncScanner s(t);
    const JsoncObject o = membersOf(s, open);
    const JsoncMember* found = nullptr;
    for (const auto& m : o.members)
        if (m.name == path[depth]) found = &m;  // a later duplicate wins, as when reading
    std::string out(t);
    if (found != nullptr) {
        const std::string_view old = t.substr(found->valueAt, found->valueEnd - found->valueAt);
        const bool last = depth + 1 == path.size();
        if (!last && old.starts_with('{')) return setIn(t, found->valueAt, path, depth + 1, value);
        const json next = last ? value : nestedValue(path, depth, value);
        if (last && json::parse(withoutComments(old), nullptr, false) == next) return out;
        return out.replace(found->valueAt, old.size(), laidOut(next, indentAt(t, found->nameAt)));
    }
    const json next = nestedValue(path, depth, value);
    if (o.members.empty()) {
        const std::string outer = indentAt(t, open);
        const std::string inner = outer + "  ";
        const std::string member =
            "\n" + inner + json(path[depth]).dump() + ": " + laidOut(next, inner);
        const std::string_view between = t.substr(open + 1, o.close - open - 1);
        if (between.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return out.replace(open + 1, between.size(), member + "\n" + outer);
        return out.insert(open + 1, member);
    }
    const JsoncMember& lastMember = o.members.back();
    const std::string indent = indentAt(t, lastMember.nameAt);
    const std::string member = json(path[depth]).dump() + ": " + laidOut(next, indent);
    if (lastMember.comma) return out.insert(*lastMember.comma + 1, "\n" + indent + member + ",");
    return out.insert(lastMember.valueEnd, ",\n" + indent + member);
}

}  // namespace

Result<json> parseJsonc(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const JsoncScanner s(bytes);
    const std::size_t start = s.skip(0);
    if (start == bytes.size()) return json::object();
    const std::string text = withoutComments(bytes);
    if (!validJson(text)) return fail(kNotJsonc);
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail(kNotJsonc);
    return doc;
}

Result<std::string> jsoncWith(std::string_view doc, const std::vector<std::string>& path,
                              const json& value) {
    std::string_view body = doc;
    std::string bom;
    if (body.starts_with("\xEF\xBB\xBF")) {
        bom = "\xEF\xBB\xBF";
        body.remove_prefix(3);
    }
    auto read = parseJsonc(body);
    if (!read) return fail(read.error());
    if (!read->is_object()) return fail("不是 JSON 对象");
    if (path.empty()) return fail("没有要设置的成员");
    const JsoncScanner s(body);
    const std::size_t open = s.skip(0);
    if (open == body.size()) {
        json top = json::object();
        top[path[0]] = nestedValue(path, 0, value);
        return bom + laidOut(top, "") + "\n";
    }
    return bom + setIn(body, open, path, 0, value);
}

}  // namespace veltrano
