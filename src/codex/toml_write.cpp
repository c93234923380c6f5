/*
 * Turns a parsed TOML tree back into text by walking it recursively and appending to one string.
 * body writes a table's plain keys and then calls itself for each section, while value writes
 * whatever must fit on one line, including arrays and inline tables. A scalar that cannot be
 * printed sets a flag, and run checks it once at the end and discards the text.
 */
#include "codex/toml_write.hpp"

#include "base/text.hpp"

#include <sstream>

namespace veltrano {
namespace {

// An empty key is not bare and comes out as "".
bool bareKey(std::string_view k) {
    if (k.empty()) return false;
    for (char c : k) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string quotedString(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Unsigned, because where char is signed the bytes of non-ASCII UTF-8 would be negative
        // and pass for control characters below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (appendShortEscape(static_cast<char>(c), out)) continue;
        if (c < 0x20 || c == 0x7F) {
            appendUnicodeEscape(c, out);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Quoting keeps a key such as a.b whole; bare, it would read as b inside a.
std::string keyText(std::string_view k) {
    return bareKey(k) ? std::string(k) : quotedString(k);
}

// An array whose elements are all tables is written as a series of [[header]] sections.
bool tableArray(const toml::node& n) {
    // An empty array has no element to give a header to, so it counts as a plain value and is
    // written as [].
    const toml::array* a = n.as_array();
    return a != nullptr && !a->empty() && a->is_array_of_tables();
}
bool section(const toml::node& n) {
    return n.is_table() || tableArray(n);
}

// Good for one document, since out_ and failed_ are not reset between runs.
class Writer {
  public:
    Result<std::string> run(const toml::table& doc) {
        body(doc, "", 0);
        if (failed_) return fail("无法重新保存 Codex 配置");
        return out_;
    }

  private:
    void value(const toml::node& n) {
        if (const auto* s = n.as_string()) {
            out_ += quotedString(s->get());
        } else if (const auto* f = n.as_floating_point()) {
            floating(f->get());
        } else if (const auto* a = n.as_array()) {
            out_ += '[';
            for (std::size_t i = 0; i < a->size(); ++i) {
                if (i > 0) out_ += ", ";
                value(*a->get(i));
            }
            out_ += ']';
        } else if (const auto* t = n.as_table()) {
            // Reached for tables inside an array that also holds other values, or nested within
            // such a table: { a = 1, b = 2 }, or {} when empty.
            out_ += '{';
            bool first = true;
            for (const auto& [k, v] : *t) {
                out_ += first ? " " : ", ";
                first = false;
                out_ += keyText(k.str()) + " = ";
                value(v);
            }
            out_ += first ? "}" : " }";
        } else {
            std::ostringstream text;
            n.visit([&](const auto& scalar) { text << scalar; });
            if (text.fail()) failed_ = true;
            out_ += text.str();
        }
    }

    void floating(double d) {
        std::ostringstream s;
        // Printed through toml::value so that 1.0 keeps its decimal point; a bare stream would
        // print 1, which reads back as an integer.
        s << toml::value<double>(d);
        out_ += s.str();
    }

    void line(int depth) { out_.append(2 * static_cast<std::size_t>(depth), ' '); }

    void header(const std::string& path, int depth, bool array) {
        if (!out_.empty()) out_ += '\n';
        // A header sits one level left of its keys: [a] at depth 1 has no indent and its keys have
        // two spaces, as does [a.b] at depth 2.
        line(depth - 1);
        out_ += array ? "[[" + path + "]]\n" : "[" + path + "]\n";
    }

    // The content of a table whose header (if any) is written: plain keys, then sections.
    void body(const toml::table& t, const std::string& path, int depth) {
        // Plain keys must come first, because a key written after a sub-table's header would
        // belong to that sub-table.
        for (const auto& [k, v] : t) {
            if (section(v)) continue;
            line(depth);
            out_ += keyText(k.str()) + " = ";
            value(v);
            out_ += '\n';
        }
        for (const auto& [k, v] : t) {
            if (!section(v)) continue;
            const std::string sub = path.empty() ? keyText(k.str()) : path + "." + keyText(k.str());
            if (const auto* table = v.as_table()) {
                header(sub, depth + 1, false);
                body(*table, sub, depth + 1);
            } else {
                for (const auto& element : *v.as_array()) {
                    header(sub, depth + 1, true);
                    body(*element.as_table(), sub, depth + 1);
                }
            }
        }
    }

    std::string out_;
    bool failed_ = false;
};

}  // namespace

Result<std::string> writeTOML(const toml::table& document) {
    return Writer().run(document);
}

}  // namespace veltrano
