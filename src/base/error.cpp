/*
 * Builds errors as immutable nodes that point to their causes, so wrapping or marking an error
 * makes a new node and leaves the old one shared. Since a node can name only nodes made before it,
 * the graph has no cycles and the recursive search for a target ends. The order of causes matters:
 * the lookup of a detail follows the first cause alone, while the search for identity visits them
 * all.
 */
#include "base/error.hpp"

namespace veltrano {

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), {}, {}})) {}

Error Error::wrap(std::string_view format, const Error& inner) {
    std::string text(format);
    if (auto at = text.find("%w"); at != std::string::npos) text.replace(at, 2, inner.text());
    return Error(std::make_shared<Node>(Node{std::move(text), {inner.node_}, {}}));
}

Error Error::join(const std::vector<Error>& errors) {
    Node node;
    for (const auto& e : errors) {
        if (!node.text.empty()) node.text += '\n';
        node.text += e.text();
        node.causes.push_back(e.node_);
    }
    return Error(std::make_shared<Node>(std::move(node)));
}

Error Error::withDetail(std::string detail) const {
    return Error(std::make_shared<Node>(Node{node_->text, {node_}, std::move(detail)}));
}

// The error itself must stay the first cause, because detail() follows only that one; with `kind`
// in front, the error's own detail would be lost.
Error Error::as(const Error& kind) const {
    return Error(std::make_shared<Node>(Node{node_->text, {node_, kind.node_}, {}}));
}

const Error& errKeyRefused() {
    static const Error kind("key refused");
    return kind;
}
const Error& errNetwork() {
    static const Error kind("network");
    return kind;
}
const Error& errLocalFile() {
    static const Error kind("local file");
    return kind;
}

const std::string& Error::detail() const {
    static const std::string kNone;
    for (const Node* at = node_.get(); at != nullptr;
         at = at->causes.empty() ? nullptr : at->causes.front().get())
        if (!at->detail.empty()) return at->detail;
    return kNone;
}

bool Error::reaches(const std::shared_ptr<const Node>& from, const Node* target) {
    if (from.get() == target) return true;
    for (const auto& c : from->causes)
        if (reaches(c, target)) return true;
    return false;
}

bool Error::is(const Error& target) const {
    return reaches(node_, target.node_.get());
}

}  // namespace veltrano
