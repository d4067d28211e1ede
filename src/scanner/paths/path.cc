/*
 * Paths are stored as chains of reference-counted nodes running from the last component back to
 * the first, so a child shares its directory's chain instead of copying it. ScanPathBuilder alone
 * allocates, retains and frees nodes, and ScanPath's copy, move and destructor all go through it.
 * Texts are split into names by path_text, every name is checked with path_name_from_str, and only
 * then are the names chained. path_to_string collects the names through PathComponents and joins
 * them back. Equality, ordering, prefix tests and hashing all walk the parent links, stopping
 * early where two chains meet at a shared node.
 */
#include "scanner/paths/path.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/utf8.h"
#include "scanner/paths/path_text.h"

namespace twinsift::scanner {

// One component. The name's bytes (and its terminating 0) follow the node in the same
// allocation.
struct ScanPath::Node {
  // Counts the ScanPath values and child nodes that hold this node; the node is freed when the
  // count drops to 0. It is mutable so that a const Node* can be retained and released.
  mutable std::atomic<std::uint32_t> references;
  std::uint32_t name_size;  // without the terminating 0
  // The first component has depth 1, so depth equals the number of names in the path;
  // PathComponents is sized from it.
  std::size_t depth;        // components from the first one to this one
  const Node* parent;

  // The name bytes start right after the Node struct, in the extra space that make() allocates.
  const char* name_data() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view name() const { return {name_data(), name_size}; }
};

// Creates and releases nodes; the only code that touches reference counts.
class ScanPathBuilder {
 public:
  using Node = ScanPath::Node;

  // `parent` gains one reference, held by the new node.
  static ScanPath make(const ScanPath* parent, std::string_view name) {
    // Node, name and terminating 0 share one allocation; for example, a name "ab" takes
    // sizeof(Node) + 3 bytes.
    void* memory = ::operator new(sizeof(Node) + name.size() + 1);
    auto* node = static_cast<Node*>(memory);
    // Relaxed ordering is enough here, because no other thread can see the node before the
    // returned ScanPath is shared.
    node->references.store(1, std::memory_order_relaxed);
    node->name_size = static_cast<std::uint32_t>(name.size());
    node->parent = nullptr;
    node->depth = 1;
    if (parent != nullptr) {
      // The parent link is one of the parent's references, and release() gives it back when this
      // node is freed.
      retain(parent->node_);
      node->parent = parent->node_;
      node->depth = parent->node_->depth + 1;
    }
    char* bytes = reinterpret_cast<char*>(node + 1);
    std::memcpy(bytes, name.data(), name.size());
    bytes[name.size()] = '\0';
    return ScanPath(node);
  }

  static void retain(const Node* node) {
    if (node != nullptr) node->references.fetch_add(1, std::memory_order_relaxed);
  }

  // Iterative, so that dropping a very deep path does not recurse once per component.
  static void release(const Node* node) {
    // acq_rel makes every earlier use of the node by other threads happen before its deletion. The
    // loop frees a node only when this was its last reference, then drops the reference that node
    // held on its parent; a parent still in use elsewhere stops the walk.
    while (node != nullptr && node->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const Node* parent = node->parent;
      node->~Node();
      ::operator delete(const_cast<Node*>(node));
      node = parent;
    }
  }

  static const Node* node(const ScanPath& path) { return path.node_; }

  // Builds the path of already-validated names, on top of `base` when given.
  static ScanPath chain(const ScanPath* base, std::span<const std::string_view> names) {
    // Precondition: `base` or at least one name must be given, or *path below reads an empty
    // optional. split_path_text and PathComponents never yield an empty list.
    std::optional<ScanPath> path;
    if (base != nullptr) path = *base;
    for (const std::string_view name : names) {
      path = make(path ? &*path : nullptr, name);
    }
    return std::move(*path);
  }
};

namespace {

using Node = ScanPathBuilder::Node;

Result<ScanPath> build(std::string_view text, PathStyle style) {
  // Every name is checked before any node is built, so an invalid name returns its error without
  // leaving a partial chain.
  const std::vector<std::string_view> names = split_path_text(text, style);
  for (const std::string_view name : names) {
    if (auto stored = path_name_from_str(name); !stored) return stored.error();
  }
  return ScanPathBuilder::chain(nullptr, names);
}

int compare_names(const Node* a, const Node* b) {
  const std::string_view x = a->name();
  const std::string_view y = b->name();
  // memcmp compares the bytes as unsigned. On a common prefix the shorter name orders first, so
  // "ab" comes before "abc".
  const int bytes = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  if (bytes != 0) return bytes;
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// Walks two paths of equal depth towards their first components; answers the comparison of the
// pair of names nearest the first component that differs. Shared parents end the walk early.
int compare_equal_depth(const Node* a, const Node* b) {
  int result = 0;
  // Each differing pair overwrites result, so the pair closest to the first component decides. The
  // walk stops at a shared node, or at nullptr past both first components, because everything
  // above that point is identical.
  while (a != b) {
    if (const int names = compare_names(a, b); names != 0) result = names;
    a = a->parent;
    b = b->parent;
  }
  return result;
}

void feed_u64(MetroState& state, std::uint64_t value) {
  unsigned char bytes[8];
  // Bytes are written in little-endian order whatever the host's order, so a path hashes the same
  // on every platform.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  metro_update(state, std::string_view(reinterpret_cast<const char*>(bytes), 8));
}

[[noreturn]] void assertion_failed(const char* condition) {
  std::fprintf(stderr, "assertion failed: %s\n", condition);
  std::abort();
}

}  // namespace

ScanPath::ScanPath(const ScanPath& other) noexcept : node_(other.node_) {
  ScanPathBuilder::retain(node_);
}

// A moved-from path holds nothing; it may only be assigned to or dropped.
ScanPath::ScanPath(ScanPath&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

ScanPath& ScanPath::operator=(const ScanPath& other) noexcept {
  // Retaining before releasing keeps a self-assignment from freeing the node while it is still in
  // use.
  ScanPathBuilder::retain(other.node_);
  ScanPathBuilder::release(node_);
  node_ = other.node_;
  return *this;
}

ScanPath& ScanPath::operator=(ScanPath&& other) noexcept {
  // The swap hands this path's old node to `other`, which releases it when dropped or reassigned.
  if (this != &other) std::swap(node_, other.node_);
  return *this;
}

ScanPath::~ScanPath() { ScanPathBuilder::release(node_); }

std::string_view ScanPath::name() const { return node_->name(); }

bool ScanPath::has_parent() const { return node_->parent != nullptr; }

std::optional<ScanPath> ScanPath::parent() const {
  if (node_->parent == nullptr) return std::nullopt;
  // The private constructor adopts a node without retaining it, so the reference for the returned
  // value is taken here.
  ScanPathBuilder::retain(node_->parent);
  return ScanPath(node_->parent);
}

bool operator==(const ScanPath& a, const ScanPath& b) {
  // compare_equal_depth requires paths of equal depth, so the depth test must run first.
  return a.node_->depth == b.node_->depth && compare_equal_depth(a.node_, b.node_) == 0;
}

std::strong_ordering operator<=>(const ScanPath& a, const ScanPath& b) {
  if (a.node_->depth != b.node_->depth) return a.node_->depth <=> b.node_->depth;
  return compare_equal_depth(a.node_, b.node_) <=> 0;
}

PathComponents::PathComponents(const ScanPath& path) : size_(path.node_->depth) {
  std::string_view* names = inline_.data();
  // Paths deeper than kInline names spill to heap_, and data() then reads only heap_.
  if (size_ > kInline) {
    heap_.resize(size_);
    names = heap_.data();
  }
  std::size_t index = size_;
  // The chain runs from the last name to the first, so the array fills from its end backwards. For
  // "/a/b": index 2 gets "b", index 1 gets "a", index 0 gets "/".
  for (const ScanPath::Node* node = path.node_; node != nullptr; node = node->parent) {
    names[--index] = node->name();
  }
}

Result<ScanPath> path_new(std::string&& text, PathStyle style) { return build(text, style); }

Result<ScanPath> path_from_std(const std::string& text, PathStyle style) {
  return build(text, style);
}

Result<ScanPath> path_from_str(std::string_view text, PathStyle style) {
  return build(text, style);
}

Result<std::string> path_name_from_str(std::string_view name) {
  // A 0 byte inside a name would be indistinguishable from the terminator stored after every name.
  if (name.find('\0') != std::string_view::npos) {
    return plain_error("name contains a 0 byte");
  }
  if (!base::is_valid_utf8(name)) return plain_error("name is not valid UTF-8");
  std::string stored(name);
  stored.push_back('\0');
  return stored;
}

Result<ScanPath> path_child(const ScanPath& directory, std::string_view name) {
  if (auto stored = path_name_from_str(name); !stored) return stored.error();
  return ScanPathBuilder::make(&directory, name);
}

bool path_is_absolute(const ScanPath& path, PathStyle style) {
  const Node* first = ScanPathBuilder::node(path);
  while (first->parent != nullptr) first = first->parent;
  const std::string_view name = first->name();
  // Under POSIX style the first component must be the "/" root. Under Windows style the first name
  // must end in ':', as "C:" and "\\?\C:" do.
  if (style == PathStyle::kPosix) return name == root_name(style);
  return !name.empty() && name.back() == ':';
}

ScanPath path_join(const ScanPath& base, const ScanPath& other, PathStyle style) {
  if (path_is_absolute(other, style)) assertion_failed("path.is_relative()");
  const PathComponents names(other);
  // Appends all of `other`'s names beneath `base`, a leading "." included. The result shares every
  // node of `base`.
  return ScanPathBuilder::chain(&base, std::span(names.begin(), names.end()));
}

ScanPath path_resolve(const ScanPath& base, ScanPath other, PathStyle style) {
  if (path_is_absolute(other, style)) return other;
  return path_join(base, other, style);
}

std::size_t path_component_count(const ScanPath& path) { return path.node_->depth; }

bool path_is_prefix_of(const ScanPath& a, const ScanPath& b) {
  const Node* x = a.node_;
  const Node* y = b.node_;
  // `b` is raised to `a`'s depth, then the names are compared upward, and reaching the same node
  // proves the rest equal. Example: for a = "/x" and b = "/x/y", b rises to "/x" and the names
  // match.
  if (x->depth > y->depth) return false;
  while (y->depth > x->depth) y = y->parent;
  for (; x != y; x = x->parent, y = y->parent) {
    if (x->name() != y->name()) return false;
  }
  return true;
}

std::strong_ordering path_cmp(const ScanPath& a, const ScanPath& b) { return a <=> b; }

void path_hash(const ScanPath& path, MetroState& state) {
  // Each component first feeds whether it has a parent, then its parent, then its own name; so
  // the flags of all components come first, then the names from the first component on.
  const PathComponents names(path);
  // Example for "/a": the flags 1 then 0 are fed first, then size 2 with "/\0", then size 2 with
  // "a\0".
  for (std::size_t i = names.size(); i > 0; --i) feed_u64(state, i > 1 ? 1 : 0);
  for (const std::string_view name : names) {
    feed_u64(state, name.size() + 1);
    metro_update(state, std::string_view(name.data(), name.size() + 1));
  }
}

FileHash path_hash128(const ScanPath& path) {
  MetroState state = metro_new();
  path_hash(path, state);
  return metro_finish(state);
}

std::string path_to_string(const ScanPath& path, PathStyle style) {
  const PathComponents names(path);
  std::size_t stored_size = 0;
  // Each name plus one byte covers its text and one separator; the total is only the capacity that
  // join_path_names reserves.
  for (const std::string_view name : names) stored_size += name.size() + 1;
  return join_path_names(std::span(names.begin(), names.end()), style, stored_size);
}

std::string path_to_display_string(const ScanPath& path, PathStyle style) {
  return path_to_string(path, style);
}

std::string path_quoted(const ScanPath& path) { return quote_path(path_to_string(path)); }

}  // namespace twinsift::scanner
