// The rules a path text is parsed and written by: Windows (drive, share, device and verbatim
// prefixes, "\" and "/" separators) or POSIX ("/" root and separator). The native style is the
// one this build runs on; the other is pure computation and works anywhere.
#pragma once

namespace twinsift::scanner {

enum class PathStyle { kWindows, kPosix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

}  // namespace twinsift::scanner
