/*
 * Turns each group's paths into sorted, unique text keys for the files and folder entries its work
 * may change, then keeps groups whose keys meet apart. The keys start with "f:" for a file's
 * device and inode, "t:" for a path's text, or "e:" for a folder's device and inode plus a name.
 * independent_runs links groups that share a key with a union-find and lists each linked set as a
 * run. ClaimTable makes callers across the process wait on one condition variable until none of
 * their keys is held, and each Held gives its keys back when it goes.
 */
#include "commands/file_claims.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "commands/backup_name.h"
#include "platform/filesystem.h"
#include "platform/parent_folder.h"

namespace twinsift::commands {
namespace {

// The standard backup name stands for every backup name of the path: the alternatives a call
// gives when it is taken (backup_name.h) belong to paths that share it, so such groups meet here.
void add_text_keys(const std::string& path, std::vector<std::string>& keys) {
  keys.push_back("t:" + path);
  keys.push_back("t:" + backup_name(path));
}

void add_entry_keys(const std::string& path, std::vector<std::string>& keys) {
  const std::string_view folder = platform::parent_folder(path);
  const std::size_t slash = path.find_last_of('/');
  // A path with no slash is all name.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The folder's identity, not its spelling: two texts through different links meet here.
  if (const Result<platform::FileStatus> found = platform::file_status(folder, true); found) {
    const std::string prefix = fmt::format("e:{}:{}:", found->device, found->inode);
    keys.push_back(prefix + name);
    keys.push_back(prefix + backup_name(name));
  } else {
    // When the folder cannot be looked at, its spelling is used instead, so the claim still holds
    // both entries.
    add_text_keys(path, keys);
  }
}

// Union-find over group numbers.
class Partition {
 public:
  explicit Partition(std::size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  std::size_t root(std::size_t at) {
    while (parent_[at] != at) at = parent_[at] = parent_[parent_[at]];
    return at;
  }
  // The smaller number stays the root, so a run is known by its first group.
  void join(std::size_t a, std::size_t b) {
    a = root(a);
    b = root(b);
    // join(5, 2) with both as roots sets parent_[5] = 2.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

FileClaim claim_paths(const std::vector<std::string>& paths, PathForm form) {
  FileClaim claim;
  // At most three keys per path: the file, its entry and its backup entry.
  claim.keys.reserve(paths.size() * 3);
  for (const std::string& path : paths) {
    // A missing file gives no "f:" key, but its entry keys still claim the name.
    if (const Result<platform::FileStatus> file = platform::file_status(path, true); file) {
      claim.keys.push_back(fmt::format("f:{}:{}", file->device, file->inode));
    }
    if (form == PathForm::kFinal) {
      add_text_keys(path, claim.keys);
    } else {
      add_entry_keys(path, claim.keys);
    }
  }
  // Sorted and without repeats, so each key is inserted and erased once per claim.
  std::sort(claim.keys.begin(), claim.keys.end());
  claim.keys.erase(std::unique(claim.keys.begin(), claim.keys.end()), claim.keys.end());
  return claim;
}

std::vector<std::vector<std::size_t>> independent_runs(const std::vector<FileClaim>& claims) {
  Partition partition(claims.size());
  // The views point into claims, which outlive this map.
  std::unordered_map<std::string_view, std::size_t> first_claimant;
  for (std::size_t group = 0; group < claims.size(); ++group) {
    for (const std::string& key : claims[group].keys) {
      const auto [found, inserted] = first_claimant.emplace(key, group);
      // For example, if groups 0 and 2 share a key and groups 2 and 3 share another, all three end
      // in one run: 0, 2, 3.
      if (!inserted) partition.join(found->second, group);
    }
  }
  std::vector<std::vector<std::size_t>> runs;
  // claims.size() marks a root with no run yet. Runs open as their roots first appear, so they
  // come in the order of their smallest group.
  std::vector<std::size_t> run_of_root(claims.size(), claims.size());
  for (std::size_t group = 0; group < claims.size(); ++group) {
    const std::size_t root = partition.root(group);
    if (run_of_root[root] == claims.size()) {
      run_of_root[root] = runs.size();
      runs.emplace_back();
    }
    runs[run_of_root[root]].push_back(group);
  }
  return runs;
}

ClaimTable::Held::Held(Held&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), claim_(other.claim_) {}

ClaimTable::Held::~Held() {
  if (table_ != nullptr) table_->release(*claim_);
}

ClaimTable::Held ClaimTable::take(const FileClaim& claim) {
  std::unique_lock lock(mutex_);
  // The predicate is checked again after every wake-up. All the keys are inserted under the same
  // lock, so a claim is taken whole or not at all.
  released_.wait(lock, [&] {
    return std::none_of(claim.keys.begin(), claim.keys.end(),
                        [&](const std::string& key) { return held_.contains(key); });
  });
  held_.insert(claim.keys.begin(), claim.keys.end());
  return Held(this, &claim);
}

void ClaimTable::release(const FileClaim& claim) {
  {
    const std::lock_guard lock(mutex_);
    for (const std::string& key : claim.keys) held_.erase(key);
  }
  // Every waiter is woken, since any of them may now find all of its keys free.
  released_.notify_all();
}

ClaimTable& ClaimTable::process() {
  // Built once on first use; C++ makes this first construction thread-safe.
  static ClaimTable table;
  return table;
}

}  // namespace twinsift::commands
