#pragma once
// Errors are values. An Error carries the sentence the page shows to the user and, apart from it,
// an optional detail (the OS's or a library's own text, a position in a file) that the page never
// shows but a log line or a test can read. Copies share one identity, so a fixed error made once
// can be recognised by comparison wherever it travels.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano {

class Error {
  public:
    // A new error with its own identity.
    explicit Error(std::string text);

    // The text of `inner` in place of the first "%w" in `format`; `is` still sees `inner`.
    static Error wrap(std::string_view format, const Error& inner);
    // Several failures as one: their texts one per line, first failure first.
    static Error join(const std::vector<Error>& errors);

    // The same error (`is` still sees this one) with `detail` beside its sentence.
    Error withDetail(std::string detail) const;
    // The same sentence, now also `is(kind)`: marks what sort of failure it was (errorKinds
    // below) without touching the text the user reads.
    Error as(const Error& kind) const;

    const std::string& text() const { return node_->text; }
    // The detail nearest to this error in what it wraps; empty when none was given.
    const std::string& detail() const;
    // True when this error is `target`, wraps it, or joins it.
    bool is(const Error& target) const;
    // Identity, not text: two errors made apart are different even with equal texts.
    bool operator==(const Error& other) const { return node_ == other.node_; }

  private:
    struct Node {
        std::string text;
        std::vector<std::shared_ptr<const Node>> causes;
        std::string detail;
    };
    explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static bool reaches(const std::shared_ptr<const Node>& from, const Node* target);

    std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// What sort of failure an error is, for callers that answer by sort (a terminal's exit status):
// each is one fixed value that the layer knowing the cause attaches with `as`.
const Error& errKeyRefused();  // the gateway (or the key's form) refused the key
const Error& errNetwork();     // the gateway or the site could not be reached
const Error& errLocalFile();   // a file or folder on this machine could not be read or written

inline std::unexpected<Error> fail(const std::string& text) {
    return std::unexpected(Error(text));
}
inline std::unexpected<Error> fail(const Error& e) {
    return std::unexpected(e);
}

}  // namespace veltrano
