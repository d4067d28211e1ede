/*
 * Turns an Op into one text record and reads such records back from a stream. encode_op walks a
 * table of kind names and a table of integer fields, each field with a getter and a setter over
 * the Op, and writes only the nonzero fields, names in lowercase hex and, for writes, symlinks and
 * setxattrs, a len field with the raw payload after the line. read_op splits a line on spaces,
 * looks each key up in the same tables, then reads the payload if a len was given. Because both
 * directions share the tables, a field added to a table is both written and accepted.
 */
#include "op_record.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace powercut {
namespace {

using twinsift::plain_error;
using twinsift::Result;

// Used both to name a record and to recognise a line's first word, so each name must be unique.
constexpr std::array<std::pair<OpKind, std::string_view>, 14> kKindNames{{
    {OpKind::kCreate, "create"},
    {OpKind::kMkdir, "mkdir"},
    {OpKind::kSymlink, "symlink"},
    {OpKind::kLink, "link"},
    {OpKind::kUnlink, "unlink"},
    {OpKind::kRmdir, "rmdir"},
    {OpKind::kRename, "rename"},
    {OpKind::kWrite, "write"},
    {OpKind::kSetattr, "setattr"},
    {OpKind::kSetxattr, "setxattr"},
    {OpKind::kRemovexattr, "removexattr"},
    {OpKind::kFsync, "fsync"},
    {OpKind::kFsyncdir, "fsyncdir"},
    {OpKind::kNextIno, "next_ino"},
}};

// Two digits per byte, high nibble first: the byte 0x2f becomes "2f", so a name holding spaces or
// newlines still fits in one space-separated word.
std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// An odd length or any non-hex digit gives nullopt; from_chars in base 16 takes upper-case digits
// as well.
std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
    // The whole two-character window must be consumed: for "4g" from_chars reads just the 4, so
    // the pair is rejected.
    if (error != std::errc() || end != hex.data() + at + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// True only if the whole text is one decimal number that fits Integer; empty text, trailing
// characters, overflow and a minus sign on an unsigned type all fail.
template <class Integer>
bool parse_integer(std::string_view text, Integer& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The fields every record may carry, by key; bytes fields (hex) and the payload apart.
struct IntegerField {
  std::string_view key;
  // A uint64 member above INT64_MAX comes out negative, and put converts it back to the same bits,
  // so the value survives a round trip.
  std::int64_t (*get)(const Op&);
  void (*put)(Op&, std::int64_t);
};

// put casts to the member's own type, so any nonzero datasync value reads back as true.
#define POWERCUT_FIELD(key, member)                                                             \
  IntegerField {                                                                                \
    key, [](const Op& op) { return static_cast<std::int64_t>(op.member); },                     \
        [](Op& op, std::int64_t value) { op.member = static_cast<decltype(op.member)>(value); } \
  }

// Encoded lines list fields in this order, but the reader takes them in any order, and a repeated
// key keeps its last value.
const std::array<IntegerField, 20> kIntegerFields{{
    POWERCUT_FIELD("ts", monotonic_ns),
    POWERCUT_FIELD("now_s", now.seconds),
    POWERCUT_FIELD("now_ns", now.nanoseconds),
    POWERCUT_FIELD("ino", ino),
    POWERCUT_FIELD("parent", parent),
    POWERCUT_FIELD("new_parent", new_parent),
    POWERCUT_FIELD("mode", mode),
    POWERCUT_FIELD("uid", uid),
    POWERCUT_FIELD("gid", gid),
    POWERCUT_FIELD("flags", flags),
    POWERCUT_FIELD("offset", offset),
    POWERCUT_FIELD("size", size),
    POWERCUT_FIELD("set", set),
    POWERCUT_FIELD("atime_s", atime.seconds),
    POWERCUT_FIELD("atime_ns", atime.nanoseconds),
    POWERCUT_FIELD("mtime_s", mtime.seconds),
    POWERCUT_FIELD("mtime_ns", mtime.nanoseconds),
    POWERCUT_FIELD("ctime_s", ctime.seconds),
    POWERCUT_FIELD("ctime_ns", ctime.nanoseconds),
    POWERCUT_FIELD("datasync", datasync),
}};

#undef POWERCUT_FIELD

}  // namespace

// A write of "hi" at offset 4 to inode 7 with zero times gives "write ino=7 offset=4 len=2\nhi\n".
std::string encode_op(const Op& op) {
  std::string line;
  for (const auto& [kind, name] : kKindNames) {
    if (kind == op.kind) line.append(name);
  }
  // Zero fields are left out: a reader starts from zero.
  for (const IntegerField& field : kIntegerFields) {
    const std::int64_t value = field.get(op);
    if (value != 0) line.append(" ").append(field.key).append("=").append(std::to_string(value));
  }
  // An empty name is left out and reads back as empty, just as a zero number does.
  if (!op.name.empty()) line.append(" name=").append(hex_of(op.name));
  if (!op.new_name.empty()) line.append(" new_name=").append(hex_of(op.new_name));
  // These kinds always carry len, even len=0, so the reader knows to expect the closing newline.
  const bool has_payload =
      op.kind == OpKind::kWrite || op.kind == OpKind::kSymlink || op.kind == OpKind::kSetxattr;
  if (has_payload) {
    line.append(" len=").append(std::to_string(op.data.size())).append("\n");
    line.append(op.data);
  }
  line.append("\n");
  return line;
}

Result<std::optional<Op>> read_op(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) {
    // Nothing left at all means the log ended cleanly; a last line without its newline is caught
    // just below as cut off.
    if (in.eof() && line.empty()) return std::optional<Op>();
    return plain_error("a record is cut off");
  }
  if (in.eof()) return plain_error("a record is cut off: " + line);
  std::vector<std::string_view> words;
  // A trailing space adds no word, but two spaces in a row make an empty word, which then fails as
  // a field without a value.
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    words.emplace_back(line.data() + at, end - at);
    at = end + 1;
  }
  if (words.empty()) return plain_error("an empty record");
  Op op;
  bool known_kind = false;
  for (const auto& [kind, name] : kKindNames) {
    if (name == words[0]) {
      op.kind = kind;
      known_kind = true;
    }
  }
  if (!known_kind) return plain_error("an unknown record: " + line);
  std::optional<std::size_t> payload_length;
  for (std::size_t at = 1; at < words.size(); ++at) {
    const std::size_t equals = words[at].find('=');
    if (equals == std::string_view::npos) return plain_error("a field without a value: " + line);
    const std::string_view key = words[at].substr(0, equals);
    const std::string_view value = words[at].substr(equals + 1);
    if (key == "name" || key == "new_name") {
      std::optional<std::string> bytes = bytes_of_hex(value);
      if (!bytes) return plain_error("a name that is not hex: " + line);
      (key == "name" ? op.name : op.new_name) = std::move(*bytes);
      continue;
    }
    if (key == "len") {
      std::size_t length = 0;
      if (!parse_integer(value, length)) return plain_error("a bad length: " + line);
      payload_length = length;
      continue;
    }
    bool known_key = false;
    for (const IntegerField& field : kIntegerFields) {
      if (field.key != key) continue;
      std::int64_t number = 0;
      if (!parse_integer(value, number)) return plain_error("a bad number: " + line);
      field.put(op, number);
      known_key = true;
    }
    if (!known_key) return plain_error("an unknown field: " + line);
  }
  // The payload starts right after the line's newline and must be followed by exactly one more
  // newline. A len on any kind is honoured here.
  if (payload_length) {
    op.data.resize(*payload_length);
    in.read(op.data.data(), static_cast<std::streamsize>(op.data.size()));
    if (in.gcount() != static_cast<std::streamsize>(op.data.size()) || in.get() != '\n') {
      return plain_error("a record's bytes are cut off: " + line);
    }
  }
  return std::optional<Op>(std::move(op));
}

}  // namespace powercut
