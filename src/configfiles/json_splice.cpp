// Setting top-level members of an object document. A document that is already byte for byte what
// the writer writes for it (as every file this program wrote is) gets the new members' bytes
// spliced in and every other byte copied as it stands; any other document is rebuilt and written.
// Both ways give the same bytes.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "configfiles/json.hpp"

namespace veltrano {
namespace {

// A top-level member of a laid-out document: its name (the literal's contents, which hold no
// escape) and the bytes from its name's opening quote to the end of its value.
struct Member {
    std::string_view name;
    std::size_t start = 0, end = 0;
};

// Bytes that end a run of plain string contents: the quote, an escape, and the first bytes of what
// the writer escapes (the three HTML characters and the line and paragraph separators).
constexpr std::array<bool, 256> stringStops() {
    std::array<bool, 256> stops{};
    for (const unsigned char c : std::string_view("\"\\<>&\xE2")) stops[c] = true;
    return stops;
}
constexpr std::array<bool, 256> kStops = stringStops();

// Walks a valid JSON document and compares the white space between its tokens with what the
// emitter puts there; collects the top-level members on the way.
class LayoutScan {
  public:
    LayoutScan(std::string_view t, JsonLayout layout)
        : t_(t), indent_(layout == JsonLayout::indented) {}

    std::optional<std::vector<Member>> members() {
        if (!scan()) return std::nullopt;
        return std::move(members_);
    }

  private:
    bool scan() {
        std::size_t i = 0;
        while (i < t_.size()) {
            const std::size_t run = i;
            while (i < t_.size() && jsonSpace(t_[i])) ++i;
            if (i == t_.size()) return indent_ && t_.substr(run) == "\n";
            const char next = t_[i];
            if (!spacing(next, t_.substr(run, i - run))) return false;
            if (!token(i)) return false;
            prev_ = next == '"' || next == '{' || next == '[' || next == '}' || next == ']' ||
                            next == ',' || next == ':'
                        ? next
                        : '0';
            tokenEnd_ = i;
        }
        return !indent_;  // the indented form ends with a line feed
    }

    // Whether `run` is the white space the emitter writes between `prev_` and `next`.
    bool spacing(char next, std::string_view run) const {
        if (!indent_ || prev_ == 0 || next == ':' || next == ',') return run.empty();
        if (prev_ == ':') return run == " ";
        const bool opened = prev_ == '{' || prev_ == '[', closing = next == '}' || next == ']';
        if (opened && closing) return run.empty();
        if (opened || prev_ == ',') return lineAt(run, depth_);
        if (closing) return lineAt(run, depth_ - 1);
        return false;
    }

    static bool lineAt(std::string_view run, std::size_t depth) {
        return run.size() == 1 + 2 * depth && run[0] == '\n' &&
               run.find_first_not_of(' ', 1) == std::string_view::npos;
    }

    // Steps past the token at `i`.
    bool token(std::size_t& i) {
        const char c = t_[i];
        if (c == '"') return string(i);
        if (c == '{' || c == '[') {
            ++depth_;
        } else if (c == '}' || c == ']' || c == ',') {
            if (depth_ == 1 && !members_.empty() && members_.back().end == 0)
                members_.back().end = tokenEnd_;
            if (c != ',') --depth_;
        } else if (c != ':') {
            while (i < t_.size() && !jsonSpace(t_[i]) && t_[i] != ',' && t_[i] != '}' &&
                   t_[i] != ']')
                ++i;
            return true;
        }
        ++i;
        return true;
    }

    // A string the writer would copy as it stands; a top-level name must also need no escape and
    // come after the previous name in byte order, so that no name repeats.
    bool string(std::size_t& i) {
        const bool name = depth_ == 1 && (prev_ == '{' || prev_ == ',');
        const std::size_t open = i++;
        for (;;) {
            while (!kStops[static_cast<unsigned char>(t_[i])]) ++i;
            const char c = t_[i];
            if (c == '"') break;
            if (c == '\\' && !name) {
                i += 2;
            } else if (c == '\xE2' && !separator(i)) {
                ++i;
            } else {
                return false;
            }
        }
        ++i;
        if (!name) return true;
        const std::string_view text = t_.substr(open + 1, i - open - 2);
        if (!members_.empty() && !(members_.back().name < text)) return false;
        members_.push_back({text, open, 0});
        return true;
    }

    // U+2028 or U+2029, which the writer escapes.
    bool separator(std::size_t i) const {
        return t_.substr(i, 3) == "\xE2\x80\xA8" || t_.substr(i, 3) == "\xE2\x80\xA9";
    }

    std::string_view t_;
    bool indent_;
    char prev_ = 0;
    std::size_t depth_ = 0, tokenEnd_ = 0;
    std::vector<Member> members_;
};

std::string write(const JsonNode& node, JsonLayout layout) {
    return layout == JsonLayout::indented ? writeIndented(node) : writeCompact(node);
}

// One member as the writer lays it out inside a top-level object.
std::string memberText(const std::string& name, JsonNode value, JsonLayout layout) {
    const std::string one = write(JsonMap{{name, std::move(value)}}, layout);
    return layout == JsonLayout::indented ? one.substr(4, one.size() - 7)
                                          : one.substr(1, one.size() - 2);
}

// The laid-out document with `changes` merged in by name; runs of untouched members are copied
// as one piece, separators and all.
std::string spliced(std::string_view doc, const std::vector<Member>& members, JsonMap changes,
                    JsonLayout layout) {
    const bool indent = layout == JsonLayout::indented;
    const std::string_view separator = indent ? ",\n  " : ",";
    std::string out(indent ? "{\n  " : "{");
    out.reserve(doc.size() + 64);
    bool first = true;
    const auto put = [&](std::string_view piece) {
        if (!first) out += separator;
        out += piece;
        first = false;
    };
    std::size_t k = 0, runFrom = 0;
    const auto flushRun = [&] {
        if (runFrom < k)
            put(doc.substr(members[runFrom].start, members[k - 1].end - members[runFrom].start));
    };
    for (auto& [name, value] : changes) {
        while (k < members.size() && members[k].name < name) ++k;
        flushRun();
        put(memberText(name, std::move(value), layout));
        if (k < members.size() && members[k].name == name) ++k;
        runFrom = k;
    }
    k = members.size();
    flushRun();
    out += indent ? "\n}\n" : "}";
    return out;
}

}  // namespace

bool writtenAsIs(std::string_view doc, JsonLayout layout) {
    return doc.starts_with('{') && validJson(doc) && LayoutScan(doc, layout).members().has_value();
}

Result<std::string> withMembers(std::string_view bytes, JsonMap changes, JsonLayout layout) {
    if (bytes.starts_with('{') && validJson(bytes)) {
        if (auto members = LayoutScan(bytes, layout).members()) {
            if (changes.empty()) return std::string(bytes);
            return spliced(bytes, *members, std::move(changes), layout);
        }
        JsonMap doc = toNodes(objectMembers(bytes));
        for (auto& [name, value] : changes) doc[name] = std::move(value);
        return write(doc, layout);
    }
    auto top = jsonObject(bytes);
    if (!top) return fail(top.error());
    JsonMap doc = toNodes(*top);
    for (auto& [name, value] : changes) doc[name] = std::move(value);
    return write(doc, layout);
}

Result<std::string> withMember(std::string_view bytes, const std::string& name, JsonNode value) {
    return withMembers(bytes, JsonMap{{name, std::move(value)}}, JsonLayout::indented);
}

}  // namespace veltrano
