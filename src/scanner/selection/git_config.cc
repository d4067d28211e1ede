#include "scanner/selection/git_config.h"

namespace twinsift::scanner {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A cursor over the text that reads "\r\n" as "\n", as git does.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool at_end() const { return at_ >= text_.size(); }
  char peek() const {
    if (at_end()) return '\n';
    if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') return '\n';
    return text_[at_];
  }
  char next() {
    const char c = peek();
    if (!at_end()) at_ += text_[at_] == '\r' && c == '\n' ? 2 : 1;
    return c;
  }
  void skip_line() {
    while (!at_end() && next() != '\n') {
    }
  }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) next();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

struct Section {
  std::string name;  // lower case
  std::optional<std::string> subsection;
  bool valid = false;
};

// After the "[". Leaves the reader just past the "]".
Section read_section_header(Reader& in) {
  Section section;
  while (!in.at_end() && (is_alnum(in.peek()) || in.peek() == '-' || in.peek() == '.')) {
    section.name += ascii_lower(in.next());
  }
  if (section.name.empty()) return section;
  if (in.peek() == ']') {
    in.next();
    // The older "[section.subsection]" form; its subsection is compared in lower case.
    if (const std::size_t dot = section.name.find('.'); dot != std::string::npos) {
      section.subsection = section.name.substr(dot + 1);
      section.name.resize(dot);
    }
    section.valid = true;
    return section;
  }
  if (!is_blank(in.peek())) return section;
  in.skip_blanks();
  if (in.next() != '"') return section;
  std::string subsection;
  for (;;) {
    char c = in.next();
    if (c == '\n') return section;
    if (c == '"') break;
    if (c == '\\') {
      c = in.next();
      if (c == '\n') return section;
    }
    subsection += c;
  }
  if (in.next() != ']') return section;
  section.subsection = std::move(subsection);
  section.valid = true;
  return section;
}

// After the "=". Reads to the end of the line (or of its continuations). Nothing for a value
// git would reject: an unknown escape or a quote left open at the end of the line.
std::optional<std::string> read_value(Reader& in) {
  std::string value;
  std::size_t pending_spaces = 0;  // kept only if something follows them
  bool quoted = false;
  bool in_comment = false;
  bool valid = true;
  for (;;) {
    if (in.at_end()) return quoted || !valid ? std::nullopt : std::optional(value);
    char c = in.next();
    if (c == '\n') {
      if (quoted) valid = false;
      return valid ? std::optional(value) : std::nullopt;
    }
    if (in_comment) continue;
    if (!quoted && is_blank(c)) {
      if (!value.empty()) ++pending_spaces;
      continue;
    }
    if (!quoted && (c == '#' || c == ';')) {
      in_comment = true;
      continue;
    }
    value.append(pending_spaces, ' ');
    pending_spaces = 0;
    if (c == '\\') {
      c = in.next();
      switch (c) {
        case '\n':
          continue;  // the value goes on on the next line
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'b':
          c = '\b';
          break;
        case '"':
        case '\\':
          break;
        default:
          valid = false;
          in_comment = true;  // drop the rest of the line
          continue;
      }
      value += c;
    } else if (c == '"') {
      quoted = !quoted;
    } else {
      value += c;
    }
  }
}

}  // namespace

std::optional<std::string> git_config_last_value(std::string_view config_text,
                                                 std::string_view section, std::string_view name) {
  std::optional<std::string> found;
  Section current;
  Reader in(config_text);
  for (;;) {
    while (!in.at_end() && (is_blank(in.peek()) || in.peek() == '\n')) in.next();
    if (in.at_end()) return found;
    const char c = in.peek();
    if (c == '#' || c == ';') {
      in.skip_line();
    } else if (c == '[') {
      in.next();
      current = read_section_header(in);
      if (!current.valid) in.skip_line();
    } else if (is_alpha(c)) {
      std::string variable;
      while (is_alnum(in.peek()) || in.peek() == '-') variable += in.next();
      in.skip_blanks();
      if (in.peek() != '=') {
        in.skip_line();  // a bare name (a boolean) or a malformed line: no value either way
        continue;
      }
      in.next();
      std::optional<std::string> value = read_value(in);
      if (value && current.valid && !current.subsection &&
          same_ignoring_case(current.name, section) && same_ignoring_case(variable, name)) {
        found = std::move(value);
      }
    } else {
      in.skip_line();
    }
  }
}

}  // namespace twinsift::scanner
