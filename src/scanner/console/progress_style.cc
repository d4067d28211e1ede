/*
 * Builds the layout text and progress characters for the three display styles, then compiles the
 * layout with ProgressTemplate::create. The spinner style pairs its layout with the shared
 * bouncing frames and no bar characters. The two bar styles have no spinner frames and use "=> "
 * for the bar. The frame table is built once on first use and lives for the rest of the program,
 * so the span handed out stays valid.
 */
#include "scanner/console/progress_style.h"

#include <vector>

namespace twinsift::scanner {
namespace {

constexpr std::string_view kBarCharacters = "=> ";
constexpr std::string_view kBarWidth = "50";

std::string message_part(bool colour) {
  if (!colour) return "{msg:32}";
  return "\x1b[36m\x1b[1m{msg:32}\x1b[0m";
}

// The bar layouts are kept with a WIDTH marker so that the bar width is stated once.
std::string with_bar_width(std::string_view stored) {
  constexpr std::string_view kMarker = "WIDTH";
  std::string layout(stored);
  // Searching again from just past the inserted width text means a marker inside the replacement
  // could never be matched again.
  for (std::size_t at = layout.find(kMarker); at != std::string::npos;
       at = layout.find(kMarker, at + kBarWidth.size())) {
    layout.replace(at, kMarker.size(), kBarWidth);
  }
  return layout;
}

std::string spinner_layout(bool colour) { return message_part(colour) + "[{spinner}] {pos:>10}"; }

std::string item_bar_layout(bool colour) {
  return message_part(colour) + with_bar_width("[{bar:WIDTH}] {pos:>10}/{len}");
}

std::string byte_bar_layout(bool colour) {
  return message_part(colour) + with_bar_width("[{bar:WIDTH}] {bytes:>10}/{total_bytes}");
}

}  // namespace

std::span<const std::string> bouncing_spinner_frames() {
  static const std::vector<std::string> frames = [] {
    constexpr std::size_t kTravel = 45;  // positions of the marker
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kTravel; ++i) {
      out.push_back(std::string(i, ' ') + "<===>" + std::string(kTravel - i, ' '));
    }
    // Walks the first 45 frames backwards and appends copies of them: index 44, the rightmost, is
    // repeated straight after itself, and index 0 ends the list, giving 90 frames.
    for (std::size_t i = kTravel; i-- > 0;) out.push_back(out[i]);
    return out;
  }();
  return frames;
}

ProgressStyle spinner_style(bool colour) {
  return {ProgressTemplate::create(spinner_layout(colour)), bouncing_spinner_frames(), ""};
}

ProgressStyle item_bar_style(bool colour) {
  return {ProgressTemplate::create(item_bar_layout(colour)), {}, kBarCharacters};
}

ProgressStyle byte_bar_style(bool colour) {
  return {ProgressTemplate::create(byte_bar_layout(colour)), {}, kBarCharacters};
}

}  // namespace twinsift::scanner
