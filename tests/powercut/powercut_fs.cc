// The power-cut rig's file system, a test tool:
//
//   powercut_fs mount MOUNTPOINT --log LOG [--state-in STATE] [--state-out STATE]
//                                [--fail-after N] [--hold-at N --hold-folder DIR]
//     Mounts an in-memory file system at MOUNTPOINT (starting from STATE, or empty), logs every
//     change and flush to LOG, prints "ready" once mounted and runs until unmounted, then writes
//     what it holds to --state-out. With --fail-after N, once N records are logged every
//     operation answers EIO (a drive that starts failing). With --hold-at N, once N records
//     are logged the next change waits: DIR/held is made, and the change goes on once DIR/go
//     exists (a test acts on the drive at that moment, unmounting it, say).
//
//   powercut_fs replay --log LOG [--state-in STATE] --state-out STATE
//                      (--prefix N | --indices LIST | --indices-file FILE)
//     Applies the chosen records of LOG (the first N, or those whose 0-based indices LIST names:
//     "0-9,12,15-20") to STATE and writes the result: what a drive holds after a power cut
//     that kept those changes.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fs_state.h"
#include "fuse_operations.h"
#include "op_record.h"
#include "recorder.h"

namespace powercut {
namespace {

using twinsift::plain_error;
using twinsift::Result;

struct Options {
  std::string mountpoint;
  std::string log;
  std::string state_in;
  std::string state_out;
  std::optional<std::uint64_t> fail_after;
  std::optional<std::uint64_t> hold_at;
  std::string hold_folder;
  std::optional<std::uint64_t> prefix;
  std::string indices;
};

Result<std::uint64_t> number_of(std::string_view text) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(std::string(text), &used);
    if (used != text.size()) return plain_error("not a number: " + std::string(text));
    return static_cast<std::uint64_t>(value);
  } catch (const std::exception&) {
    return plain_error("not a number: " + std::string(text));
  }
}

Result<Options> parse_options(int argc, char** argv, int first) {
  Options options;
  for (int at = first; at < argc; ++at) {
    const std::string_view word = argv[at];
    const auto value = [&]() -> Result<std::string> {
      if (at + 1 >= argc) return plain_error(std::string(word) + " needs a value");
      return std::string(argv[++at]);
    };
    Result<std::string> given = std::string();
    if (word.starts_with("--")) {
      given = value();
      if (!given) return given.error();
    }
    if (word == "--log") {
      options.log = *given;
    } else if (word == "--state-in") {
      options.state_in = *given;
    } else if (word == "--state-out") {
      options.state_out = *given;
    } else if (word == "--fail-after" || word == "--prefix" || word == "--hold-at") {
      Result<std::uint64_t> number = number_of(*given);
      if (!number) return number.error();
      (word == "--prefix"    ? options.prefix
       : word == "--hold-at" ? options.hold_at
                             : options.fail_after) = *number;
    } else if (word == "--hold-folder") {
      options.hold_folder = *given;
    } else if (word == "--indices") {
      options.indices = *given;
    } else if (word == "--indices-file") {
      std::ifstream in(*given);
      std::stringstream text;
      text << in.rdbuf();
      if (!in) return plain_error("cannot read " + *given);
      options.indices = text.str();
    } else if (!word.starts_with("--") && options.mountpoint.empty()) {
      options.mountpoint = word;
    } else {
      return plain_error("unknown argument: " + std::string(word));
    }
  }
  if (options.log.empty()) return plain_error("--log is needed");
  if (options.hold_at.has_value() == options.hold_folder.empty()) {
    return plain_error("--hold-at and --hold-folder go together");
  }
  return options;
}

// "0-9,12" as the set {0..9, 12}; blanks and newlines are allowed between items.
Result<std::set<std::uint64_t>> parse_indices(const std::string& text) {
  std::set<std::uint64_t> indices;
  std::string item;
  std::stringstream items(text);
  while (std::getline(items, item, ',')) {
    std::erase_if(item, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    Result<std::uint64_t> first = number_of(item.substr(0, dash));
    Result<std::uint64_t> last =
        dash == std::string::npos ? first : number_of(item.substr(dash + 1));
    if (!first || !last) return plain_error("a bad index list item: " + item);
    for (std::uint64_t index = *first; index <= *last; ++index) indices.insert(index);
  }
  return indices;
}

bool changes_a_file(OpKind kind) {
  return kind == OpKind::kWrite || kind == OpKind::kSetattr || kind == OpKind::kSetxattr ||
         kind == OpKind::kRemovexattr;
}

Result<void> replay(const Options& options) {
  if (options.state_out.empty()) return plain_error("--state-out is needed");
  Result<FsState> state = load_state(options.state_in);
  if (!state) return state.error();
  std::set<std::uint64_t> chosen;
  if (!options.prefix) {
    Result<std::set<std::uint64_t>> parsed = parse_indices(options.indices);
    if (!parsed) return parsed.error();
    chosen = std::move(*parsed);
  }
  std::ifstream log(options.log, std::ios::binary);
  if (!log) return plain_error("cannot open the log " + options.log);
  for (std::uint64_t index = 0;; ++index) {
    Result<std::optional<Op>> record = read_op(log);
    if (!record) return twinsift::error_in_context(record.error(), options.log);
    if (!*record) break;
    const bool kept = options.prefix ? index < *options.prefix : chosen.contains(index);
    // A flush changes nothing a cut leaves.
    if (!kept || (*record)->is_flush()) continue;
    // A file's change whose inode was never made durably (its creation not kept) went to an
    // inode without a name, which a file system drops at its next mount. A prefix never has one.
    if (changes_a_file((*record)->kind) && state->find((*record)->ino) == nullptr) continue;
    if (Result<void> applied = state->apply(**record); !applied) {
      return twinsift::error_in_context(applied.error(),
                                        "record " + std::to_string(index) + " does not apply");
    }
  }
  return save_state(*state, options.state_out);
}

Result<void> mount_and_serve(const Options& options) {
  if (options.mountpoint.empty()) return plain_error("a mount point is needed");
  Result<FsState> state = load_state(options.state_in);
  if (!state) return state.error();
  Result<std::unique_ptr<Recorder>> recorder = Recorder::create(
      std::move(*state), options.log, options.fail_after,
      options.hold_at ? std::optional(Recorder::Hold{*options.hold_at, options.hold_folder})
                      : std::nullopt);
  if (!recorder) return recorder.error();

  // Any user's step may run on the drive (allow_other), with the kernel checking permissions
  // from the modes as a disk file system does (default_permissions).
  std::vector<std::string> words{
      "powercut_fs", "-o", "allow_other,default_permissions,fsname=powercut,subtype=powercut"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  fuse_session* session =
      fuse_session_new(&args, &fuse_operations(), sizeof(fuse_lowlevel_ops), recorder->get());
  if (session == nullptr) return plain_error("cannot start a FUSE session");
  if (fuse_set_signal_handlers(session) != 0) {
    fuse_session_destroy(session);
    return plain_error("cannot set signal handlers");
  }
  if (fuse_session_mount(session, options.mountpoint.c_str()) != 0) {
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return plain_error("cannot mount at " + options.mountpoint);
  }
  // A daemon left behind by a test that died would keep its mount: it ends with its starter.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::printf("ready\n");
  std::fflush(stdout);
  // One thread: operations are applied, and logged, one at a time in the order they arrive.
  const int served = fuse_session_loop(session);
  fuse_session_unmount(session);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  if (!options.state_out.empty()) {
    if (Result<void> saved = save_state((*recorder)->state_after_unmount(), options.state_out);
        !saved) {
      return saved;
    }
  }
  if (served < 0) return plain_error("the FUSE session ended with an error");
  return {};
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: powercut_fs mount MOUNTPOINT --log LOG ... | replay --log LOG ...\n");
    return 2;
  }
  const std::string_view command = argv[1];
  twinsift::Result<powercut::Options> options = powercut::parse_options(argc, argv, 2);
  if (!options) {
    std::fprintf(stderr, "powercut_fs: %s\n", options.error().message.c_str());
    return 2;
  }
  twinsift::Result<void> done = twinsift::plain_error("unknown command: " + std::string(command));
  if (command == "mount") done = powercut::mount_and_serve(*options);
  if (command == "replay") done = powercut::replay(*options);
  if (!done) {
    std::fprintf(stderr, "powercut_fs: %s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}
