/*
 * Walks the roots in parallel on a TBB task group and hands each regular file, and each link to a
 * file when asked, to a callback together with its metadata. walk_parallel builds an arena sized
 * by walk_thread_count, and WalkJobs runs one job per root, one per subfolder or link found, and
 * one per further share of a large folder's files. Every job reads the same Walker settings and
 * WalkShared state: the callback, the task group and, when links are followed, a concurrent set of
 * path hashes that drops paths already seen. Ignore rules travel down as immutable stacks shared
 * between jobs, and a stack is copied only where a folder adds rules. Failures reach the observer
 * as warnings, and the walk goes on past them.
 */
#include "scanner/pipeline/walk.h"

#include <tbb/concurrent_unordered_set.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "platform/disks.h"
#include "platform/filesystem.h"

namespace twinsift::scanner {
namespace {

// Files of one folder handed to a job of their own; a folder with more shares them out.
constexpr std::size_t kFilesPerJob = 256;

// Where the metadata of a file handed on comes from: already read, or read now by the file's name
// in its open folder, or else by its path.
struct FileStatusSource {
  // Set for files that come from a listing, so their status is read by name in the folder still
  // open; file_status consults it only when `known` is null.
  const platform::OpenFolder* folder = nullptr;
  // Points at a status already read, for a root or a link target; it refers to a local of the
  // caller and is used only during the synchronous hand_on call.
  const Result<platform::FileStatus>* known = nullptr;
};

// One per walk_parallel call, reached by every job through a reference; `visited` is concurrent
// because jobs on many threads insert at once, and it is consulted only when links are followed.
struct WalkShared {
  const WalkStatusCallback& on_file;
  tbb::task_group& jobs;
  tbb::concurrent_unordered_set<FileHash, FileHashKey> visited;
};

// Jobs keep a raw pointer to this object, so it must outlive every job; walk_parallel keeps it on
// the stack until the task group has been waited on.
class WalkJobs {
 public:
  WalkJobs(const Walker& walker, WalkShared& shared) : walker_(walker), shared_(shared) {}

  void walk_roots(std::span<const ScanPath> roots) {
    // The global rules are loaded once and shared by every root; with no_ignore an empty stack
    // takes their place.
    const IgnoreStack root_stack = walker_.no_ignore ? empty_stack() : load_global_ignore();
    for (ScanPath root : roots) {
      // Links are followed here, so a root that is a link to a folder counts as a folder for the
      // depth check.
      const Result<platform::FileStatus> status =
          platform::file_status(path_to_string(root), /*follow_links=*/true);
      const bool directory = status && status->kind == platform::FileKind::kDirectory;
      // With max_depth 0, read_dir would still list a root folder at depth 0, so such a root is
      // warned about and skipped here; a root that is a file goes on.
      if (directory && walker_.max_depth == 0) {
        warn(WarningKind::kNotWalked, path_to_string(root), {},
             fmt::format("Skipping directory {} because recursive scan is disabled.",
                         path_quoted(root)));
        continue;
      }
      shared_.jobs.run(RootJob{this, std::move(root), root_stack});
    }
  }

 private:
  // The pool runs jobs through a const call; `mutable` lets a job hand its path on by move
  // instead of copying it.
  struct RootJob {
    WalkJobs* walk;
    mutable ScanPath root;
    IgnoreStack stack;
    void operator()() const { walk->walk_root(std::move(root), 0, stack); }
  };
  struct EntryJob {
    WalkJobs* walk;
    mutable WalkEntry entry;
    std::uint64_t depth;
    IgnoreStack stack;
    void operator()() const { walk->visit(std::move(entry), depth, stack); }
  };
  struct FilesJob {
    WalkJobs* walk;
    // Shared, so that the open folder lives until every share of its files that reads names in it
    // has finished.
    std::shared_ptr<const platform::OpenFolder> folder;
    mutable std::vector<WalkEntry> files;
    std::uint64_t depth;
    IgnoreStack stack;
    void operator()() const { walk->visit_files(*folder, files, depth, stack); }
  };

  static IgnoreStack empty_stack() {
    return std::make_shared<const std::vector<std::shared_ptr<const Gitignore>>>();
  }

  void warn(WarningKind kind, std::string_view path, std::string_view reason,
            const std::string& message) const {
    if (walker_.observer != nullptr) walker_.observer->warning({kind, path, reason, message});
  }

  IgnoreStack load_global_ignore() const {
    GitignoreLoad global = load_global_ignore_rules();
    if (!global.status.ok()) {
      warn(WarningKind::kIgnoreRules, {}, global.status.error().message,
           fmt::format("Error loading global gitignore rules: {}", global.status.error().message));
    }
    auto stack = std::make_shared<std::vector<std::shared_ptr<const Gitignore>>>();
    // A matcher without rules never answers; leaving it out spares every entry the question.
    if (!global.matcher.empty()) {
      stack->push_back(std::make_shared<const Gitignore>(std::move(global.matcher)));
    }
    return stack;
  }

  // Returns the parent's stack when there is no ignore file or it has no rules; otherwise appends
  // to a copy, so the parent's rules come first and sibling folders keep the unchanged parent
  // stack.
  IgnoreStack load_dir_ignore_files(const IgnoreStack& stack, const ScanPath& dir) const {
    const std::string dir_text = path_to_string(dir);
    const std::optional<std::string> candidate = find_dir_ignore_file(dir_text);
    if (!candidate) return stack;
    GitignoreLoad rules = gitignore_from_file(dir_text, *candidate);
    // A load that reports an error is still used when its matcher has rules.
    if (!rules.status.ok()) {
      warn(WarningKind::kIgnoreRules, *candidate, rules.status.error().message,
           fmt::format("Error while loading ignore file {}: {}", quote_path(*candidate),
                       rules.status.error().message));
    }
    if (rules.matcher.empty()) return stack;
    auto extended = std::make_shared<std::vector<std::shared_ptr<const Gitignore>>>(*stack);
    extended->push_back(std::make_shared<const Gitignore>(std::move(rules.matcher)));
    return extended;
  }

  // Sources are tried in order: a known status, then the open folder by the file's name, then the
  // full path.
  static Result<platform::FileStatus> file_status(const ScanPath& path, FileStatusSource source) {
    if (source.known != nullptr) return *source.known;
    if (source.folder != nullptr) return source.folder->entry_status(path.name(), true);
    return platform::file_status(path_to_string(path), /*follow_links=*/true);
  }

  // Anything other than a file, folder or link maps to kOther, which visit and read_dir drop
  // without a warning.
  static EntryKind entry_kind(platform::FileKind kind) {
    switch (kind) {
      case platform::FileKind::kFile:
        return EntryKind::kFile;
      case platform::FileKind::kDirectory:
        return EntryKind::kDir;
      case platform::FileKind::kSymlink:
        return EntryKind::kLink;
      case platform::FileKind::kOther:
        break;
    }
    return EntryKind::kOther;
  }

  // Used for roots and for the targets of followed links; the status is read without following
  // links, so a path that is itself a link goes on to visit_link.
  void walk_root(ScanPath path, std::uint64_t depth, const IgnoreStack& stack) {
    if (!walker_.path_selector.may_enter_dir(path)) return;
    const Result<platform::FileStatus> status =
        platform::file_status(path_to_string(path), /*follow_links=*/false);
    if (!status) {
      const std::string path_text = path_to_string(path);
      warn(unread_kind(status.error(), WarningKind::kFolderUnread), path_text,
           status.error().message,
           fmt::format("Failed to stat {}: {}", quote_path(path_text), status.error().message));
      return;
    }
    // Not a link, so what the file's own status says holds for the file a link would lead to.
    visit(WalkEntry{std::move(path), entry_kind(status->kind)}, depth, stack, {nullptr, &status});
  }

  // Names starting with '.' are hidden, except "." and ".."; for example ".git" is hidden and
  // "a.txt" is not.
  bool is_hidden(const ScanPath& path) const {
    const std::string_view name = path.name();
    return name != "." && name != ".." && !name.empty() && name.front() == '.';
  }

  bool is_ignored(const WalkEntry& entry, const IgnoreStack& stack) const {
    // Skips building the path text when no rule can answer.
    if (walker_.no_ignore || stack->empty()) return false;
    const std::string text = path_to_string(entry.path);
    const bool is_dir = entry.kind == EntryKind::kDir;
    // Any matcher in the stack answering kIgnore hides the entry; other answers only move on to
    // the next matcher.
    for (const auto& matcher : *stack) {
      if (matcher->matched(text, is_dir) == IgnoreMatch::kIgnore) return true;
    }
    return false;
  }

  void visit(WalkEntry entry, std::uint64_t depth, const IgnoreStack& stack,
             FileStatusSource status = {}) {
    // Counted before any filter, so hidden and ignored entries reach on_visit as well.
    if (walker_.on_visit) walker_.on_visit(entry);
    if (!walker_.hidden && is_hidden(entry.path)) return;
    // A path whose hash is already in the set is dropped; this ends a link that leads back into a
    // folder already walked.
    if (walker_.follow_links && !shared_.visited.insert(path_hash128(entry.path)).second) return;
    if (is_ignored(entry, stack)) return;

    switch (entry.kind) {
      case EntryKind::kFile:
        hand_on(std::move(entry.path), status);
        return;
      case EntryKind::kDir:
        read_dir(std::move(entry.path), depth, stack);
        return;
      case EntryKind::kLink:
        visit_link(std::move(entry.path), depth, stack);
        return;
      case EntryKind::kOther:
        return;
    }
  }

  void hand_on(ScanPath path, FileStatusSource source) {
    const Result<platform::FileStatus> status = file_status(path, source);
    shared_.on_file(walker_, std::move(path), status);
  }

  void visit_files(const platform::OpenFolder& folder, std::span<WalkEntry> files,
                   std::uint64_t depth, const IgnoreStack& stack) {
    for (WalkEntry& file : files) visit(std::move(file), depth, stack, {&folder, nullptr});
  }

  static bool lists_ignore_file(const std::vector<platform::DirectoryEntry>& listing) {
    return std::any_of(listing.begin(), listing.end(), [](const platform::DirectoryEntry& entry) {
      return entry.name == ".gitignore" || entry.name == ".fdignore";
    });
  }

  // Only folders check the depth: with max_depth 2 a folder at depth 2 is listed and its files at
  // depth 3 are handed on, but its subfolders at depth 3 are not listed.
  void read_dir(ScanPath dir, std::uint64_t depth, const IgnoreStack& stack) {
    if (walker_.max_depth < depth) return;
    if (!walker_.path_selector.may_enter_dir(dir)) return;

    const std::string dir_text = path_to_string(dir);
    Result<platform::OpenFolder> folder = platform::OpenFolder::open(dir_text);
    // A failed open becomes a failed listing with the same error, so one path below handles both.
    Result<std::vector<platform::DirectoryEntry>> listing =
        folder ? folder->list() : Result<std::vector<platform::DirectoryEntry>>(folder.error());
    // The listing tells whether there is an ignore file to look for; one that cannot be read is
    // still looked for, so that its warning comes first as before.
    const IgnoreStack dir_stack = walker_.no_ignore || (listing && !lists_ignore_file(*listing))
                                      ? stack
                                      : load_dir_ignore_files(stack, dir);
    if (!listing) {
      warn(unread_kind(listing.error(), WarningKind::kFolderUnread), dir_text,
           listing.error().message,
           fmt::format("Failed to read dir {}: {}", path_quoted(dir), listing.error().message));
      return;
    }

    // Directories first, then links, then files: the pool starts on the wide work early.
    std::vector<WalkEntry> ordered[3];
    // Entries of other kinds are passed over without a warning.
    for (const platform::DirectoryEntry& record : *listing) {
      const EntryKind kind = entry_kind(record.kind);
      if (kind == EntryKind::kOther) continue;
      Result<ScanPath> child = path_child(dir, record.name);
      if (!child) {
        std::string raw_path = dir_text;
        // No ScanPath can be made from the name, so the warning's path is built as text, adding a
        // slash unless the folder text already ends in one, as "/" does.
        if (raw_path.empty() || raw_path.back() != '/') raw_path += '/';
        raw_path += record.name;
        warn(WarningKind::kNameNotUtf8, raw_path, {},
             fmt::format("Skipping {}: file name is not valid UTF-8", quote_path(raw_path)));
        continue;
      }
      // Indexed by the kind's value, so kFile, kDir and kLink must lie below 3.
      ordered[static_cast<int>(kind)].push_back(WalkEntry{std::move(*child), kind});
    }
    for (const EntryKind kind : {EntryKind::kDir, EntryKind::kLink}) {
      for (WalkEntry& child : ordered[static_cast<int>(kind)]) {
        // Each subfolder and link gets a job of its own one level deeper, sharing this folder's
        // ignore stack.
        shared_.jobs.run(EntryJob{this, std::move(child), depth + 1, dir_stack});
      }
    }
    // The files last, by name in the folder still open; this job keeps the first share.
    std::vector<WalkEntry>& files = ordered[static_cast<int>(EntryKind::kFile)];
    // For example, with 600 files, jobs take files 256 to 511 and 512 to 599, and this job visits
    // 0 to 255.
    if (files.size() <= kFilesPerJob) {
      visit_files(*folder, files, depth + 1, dir_stack);
      return;
    }
    // The folder moves into shared ownership only when shares go to other jobs.
    auto shared_folder = std::make_shared<const platform::OpenFolder>(std::move(*folder));
    for (std::size_t start = kFilesPerJob; start < files.size(); start += kFilesPerJob) {
      const auto end =
          files.begin() + static_cast<std::ptrdiff_t>(std::min(start + kFilesPerJob, files.size()));
      shared_.jobs.run(
          FilesJob{this, shared_folder,
                   std::vector<WalkEntry>(
                       std::make_move_iterator(files.begin() + static_cast<std::ptrdiff_t>(start)),
                       std::make_move_iterator(end)),
                   depth + 1, dir_stack});
    }
    // The first share stays in `files` and is visited through a span, without being moved out.
    visit_files(*shared_folder, std::span(files).first(kFilesPerJob), depth + 1, dir_stack);
  }

  struct LinkTarget {
    ScanPath path;
    platform::FileStatus status;  // of the file the link leads to
  };

  // The link text is read first so that its own error is reported; the status follows the link,
  // and a relative target is joined to the link's folder, so /a/b/l leading to ../c gives
  // /a/b/../c before canonicalizing.
  Result<LinkTarget> resolve_link(const ScanPath& link) const {
    const std::string link_text = path_to_string(link);
    Result<std::string> target_text = platform::read_link(link_text);
    if (!target_text) return target_text.error();
    const Result<platform::FileStatus> status =
        platform::file_status(link_text, /*follow_links=*/true);
    if (!status) return status.error();
    Result<ScanPath> target = path_new(std::move(*target_text));
    if (!target) return plain_error("link target is not valid UTF-8");
    if (!path_is_absolute(*target)) {
      // Walked paths are absolute and a link is never the file system's root: it has a parent.
      const std::optional<ScanPath> folder = link.parent();
      if (!folder) return plain_error("link has no parent folder");
      target = path_join(*folder, *target);
    }
    return LinkTarget{canonical_walk_path(*target), *status};
  }

  void visit_link(ScanPath link, std::uint64_t depth, const IgnoreStack& stack) {
    // With neither option set, links are dropped without a warning.
    if (!walker_.follow_links && !walker_.include_file_links) return;
    Result<LinkTarget> target = resolve_link(link);
    if (!target) {
      const std::string link_text = path_to_string(link);
      warn(
          unread_kind(target.error(), WarningKind::kLinkUnread), link_text, target.error().message,
          fmt::format("Failed to read link {}: {}", quote_path(link_text), target.error().message));
      return;
    }
    // A link to a file is handed on under the link's own path with the target's status; a link to
    // a folder is walked only with follow_links, at the link's own depth.
    if (entry_kind(target->status.kind) == EntryKind::kFile && walker_.include_file_links) {
      const Result<platform::FileStatus> status = target->status;
      hand_on(std::move(link), {nullptr, &status});
    } else if (walker_.follow_links) {
      walk_root(std::move(target->path), depth, stack);
    }
  }

  const Walker& walker_;
  WalkShared& shared_;
};

}  // namespace

// Falls back to a path made from an empty string when the current folder cannot be read or is not
// valid UTF-8.
ScanPath current_directory_or_dot() {
  if (Result<std::string> cwd = platform::current_directory()) {
    if (Result<ScanPath> path = path_new(std::move(*cwd))) return std::move(*path);
  }
  return *path_from_str("");
}

Walker walker_new(PathSelector selector) {
  return Walker{.path_selector = std::move(selector), .on_visit = {}};
}

// A regular file, including a link that leads to one, keeps its own name and only its folder is
// canonicalized; everything else, and a name of "..", is canonicalized whole.
ScanPath canonical_walk_path(const ScanPath& path) {
  const Result<platform::FileStatus> status =
      platform::file_status(path_to_string(path), /*follow_links=*/true);
  const bool regular_file = status && status->kind == platform::FileKind::kFile;
  const std::optional<ScanPath> parent = path.parent();
  if (regular_file && parent && path.name() != "..") {
    return *path_child(path_canonicalize(*parent), path.name());
  }
  return path_canonicalize(path);
}

std::vector<ScanPath> canonical_roots(const std::vector<ScanPath>& paths, const ScanPath& base) {
  std::vector<ScanPath> roots = resolve_input_paths(paths, base);
  for (ScanPath& root : roots) root = canonical_walk_path(root);
  return roots;
}

// Four threads per processor, capped at 64 but never fewer than the processors: 8 processors give
// 32, 32 give 64, and 100 give 100.
int walk_thread_count() {
  constexpr std::size_t kThreadsPerProcessor = 4;
  constexpr std::size_t kMostThreads = 64;
  const std::size_t processors = std::max<std::size_t>(platform::processor_count(), 1);
  return static_cast<int>(
      std::max(processors, std::min(kThreadsPerProcessor * processors, kMostThreads)));
}

// Walks the same way but drops the status before calling `on_file`.
void walk_parallel(const Walker& walker, std::span<const ScanPath> roots,
                   const WalkFileCallback& on_file) {
  walk_parallel(walker, roots,
                WalkStatusCallback([&on_file](const Walker& w, ScanPath path,
                                              const Result<platform::FileStatus>&) {
                  on_file(w, std::move(path));
                }));
}

void walk_parallel(const Walker& walker, std::span<const ScanPath> roots,
                   const WalkStatusCallback& on_file) {
  const int threads = walk_thread_count();
  // The process-wide limit is the processor count; it is raised only while the walk runs.
  const tbb::global_control allow(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  // The arena's size is the thread count; the raised limit lasts until `allow` goes out of scope
  // when the call returns.
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::task_group jobs;
    WalkShared shared{on_file, jobs, {}};
    WalkJobs walk(walker, shared);
    jobs.run_and_wait([&] { walk.walk_roots(roots); });
    jobs.wait();
  });
}

}  // namespace twinsift::scanner
