// Setting top-level members of an object document. A document that is already byte for byte what
// the writer writes for it (as every file this program wrote is) gets the new members' bytes
// spliced in and every other byte copied as it stands; any other document is rebuilt and written.
// Both ways give the same bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "configfiles/json.hpp"
#include "configfiles/json_validator.hpp"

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

// Watches the validator's pass and compares the white space between tokens with what the emitter
// puts there; collects the top-level members on the way.
class LayoutWatch {
  public:
    using Gap = json_detail::Gap;

    LayoutWatch(std::string_view t, JsonLayout layout)
        : t_(t), indent_(layout == JsonLayout::indented) {}

    template <Gap kind>
    void gap(std::size_t from, std::size_t to, std::size_t depth) {
        if constexpr (kind == Gap::beforeComma || kind == Gap::beforeClose) {
            if (depth == 1 && !members_.empty()) members_.back().end = from;
        }
        if (ok_) ok_ = indent_ ? indented<kind>(from, to, depth) : from == to;
    }

    // A string the writer would copy as it stands; a top-level name must also need no escape and
    // come after the previous name in byte order, so that no name repeats. A plain string holds
    // nothing the writer escapes, so only the order is left to check.
    void string(std::size_t open, std::size_t end, bool name, std::size_t depth, bool plain) {
        if (!ok_) return;
        const bool topName = name && depth == 1;
        if (!plain && !asWritten(open, topName)) {
            ok_ = false;
            return;
        }
        if (!topName) return;
        const std::string_view text = t_.substr(open + 1, end - open - 2);
        if (!members_.empty() && !(members_.back().name < text)) {
            ok_ = false;
            return;
        }
        members_.push_back({text, open, 0});
    }

    // The members, when the whole validated document was laid out as the writer lays it out.
    std::optional<std::vector<Member>> members() {
        if (!ok_) return std::nullopt;
        return std::move(members_);
    }

  private:
    // Whether t_[from, to) is the white space the indented emitter writes there.
    template <Gap kind>
    bool indented(std::size_t from, std::size_t to, std::size_t depth) const {
        if constexpr (kind == Gap::trail) return to - from == 1 && t_[from] == '\n';
        if constexpr (kind == Gap::afterColon) return to - from == 1 && t_[from] == ' ';
        if constexpr (kind == Gap::opened || kind == Gap::afterComma)
            return lineAt(from, to, depth);
        if constexpr (kind == Gap::beforeClose) return lineAt(from, to, depth - 1);
        return from == to;
    }

    // Whether the valid string opened at `open` holds nothing the writer would escape; a top-level
    // name may hold no escape at all.
    bool asWritten(std::size_t open, bool topName) const {
        for (std::size_t i = open + 1;;) {
            while (!kStops[static_cast<unsigned char>(t_[i])]) ++i;
            const char c = t_[i];
            if (c == '"') return true;
            if (c == '\\' && !topName) {
                i += 2;
            } else if (c == '\xE2' && !separator(i)) {
                ++i;
            } else {
                return false;
            }
        }
    }

    // Whether t_[from, to) is a line break and the indentation of `depth` levels.
    bool lineAt(std::size_t from, std::size_t to, std::size_t depth) const {
        if (to - from != 1 + 2 * depth || t_[from] != '\n') return false;
        // A byte loop: the runs are a few bytes long, too short to pay for a call to memcmp.
        for (std::size_t i = from + 1; i < to; ++i)
            if (t_[i] != ' ') return false;
        return true;
    }

    // U+2028 or U+2029, which the writer escapes.
    bool separator(std::size_t i) const {
        return t_.substr(i, 3) == "\xE2\x80\xA8" || t_.substr(i, 3) == "\xE2\x80\xA9";
    }

    std::string_view t_;
    bool indent_;
    bool ok_ = true;
    std::vector<Member> members_;
};

// One pass over `doc`: whether it is valid JSON, and its members when it is also laid out as the
// writer lays it out.
struct Checked {
    bool valid = false;
    std::optional<std::vector<Member>> members;
};

Checked check(std::string_view doc, JsonLayout layout) {
    LayoutWatch watch(doc, layout);
    const bool valid = json_detail::Validator(doc, watch).document();
    return {valid, valid ? watch.members() : std::nullopt};
}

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
        // The names are sorted (the layout check saw to it), so the place is found by halving.
        k = static_cast<std::size_t>(
            std::lower_bound(members.begin() + static_cast<std::ptrdiff_t>(k), members.end(), name,
                             [](const Member& m, const std::string& n) { return m.name < n; }) -
            members.begin());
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
    return doc.starts_with('{') && check(doc, layout).members.has_value();
}

Result<std::string> withMembers(std::string_view bytes, JsonMap changes, JsonLayout layout) {
    Checked checked;
    if (bytes.starts_with('{')) checked = check(bytes, layout);
    if (checked.members) {
        if (changes.empty()) return std::string(bytes);
        return spliced(bytes, *checked.members, std::move(changes), layout);
    }
    JsonMap doc;
    if (checked.valid) {
        doc = toNodes(objectMembers(bytes));
    } else {
        auto top = jsonObject(bytes);
        if (!top) return fail(top.error());
        doc = toNodes(*top);
    }
    for (auto& [name, value] : changes) doc[name] = std::move(value);
    return write(doc, layout);
}

Result<std::string> withMember(std::string_view bytes, const std::string& name, JsonNode value) {
    return withMembers(bytes, JsonMap{{name, std::move(value)}}, JsonLayout::indented);
}

}  // namespace veltrano
