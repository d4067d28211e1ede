#include "commands/backup_name.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace twinsift::commands {
namespace {

constexpr std::string_view kSuffix = "..tmp-dedupe";

// FNV-1a: short, stable across builds and machines, and enough to tell names apart that share
// their first 230 bytes.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The longest start of `text` of at most `bytes` bytes that ends at a character boundary (an
// invalid byte counts as a character of its own).
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + base::decode_utf8(text, end).length;
    if (next > bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

std::string backup_name(std::string_view path, scanner::PathStyle style,
                        std::uint32_t alternative) {
  const std::string_view separators = style == scanner::PathStyle::kWindows ? "\\/" : "/";
  const std::size_t name_start = [&] {
    const std::size_t last = path.find_last_of(separators);
    return last == std::string_view::npos ? 0 : last + 1;
  }();
  const std::string_view name = path.substr(name_start);
  // The stem: the name without its last dot and what follows, unless that dot starts the name.
  const std::size_t dot = name.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string tail =
      alternative == 0 ? std::string(kSuffix) : fmt::format("~{}{}", alternative, kSuffix);
  std::string backup(path.substr(0, name_start));
  if (stem.size() + tail.size() <= kMaxBackupNameBytes) {
    backup += stem;
  } else {
    const std::string mark = fmt::format("~{:08x}", name_hash(name));
    backup += cut_at_character(stem, kMaxBackupNameBytes - tail.size() - mark.size());
    backup += mark;
  }
  backup += tail;
  return backup;
}

std::string BackupNames::take(std::string_view path) {
  for (std::uint32_t alternative = 0;; ++alternative) {
    std::string name = backup_name(path, scanner::kNativePathStyle, alternative);
    if (given_.insert(name).second) return name;
  }
}

bool is_backup_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.ends_with(kSuffix);
}

}  // namespace twinsift::commands
