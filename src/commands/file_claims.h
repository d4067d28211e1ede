// Keeping two pieces of work off the same file.
//
// A claim is everything a group of work may change: for each of its paths, the folder entry of
// the path and of its backup name, and the file the path leads to (so two names of one file
// meet). Two groups whose claims meet are never worked on at once: inside one call they run one
// after another in input order (`independent_runs`); across calls running at the same time in
// this process, a group waits until no running group holds any part of its claim (`ClaimTable`).
// Claims are taken all at once and held only while a group runs, so waiting never deadlocks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace twinsift::commands {

struct FileClaim {
  std::vector<std::string> keys;
};

enum class PathForm {
  kFinal,   // resolved: no link or "." in the way, so one entry has one text
  kAsSent,  // any text: entries are known by their folder's identity and their name
};

// The claim of work on `paths` (texts as the system takes them; missing files are fine).
FileClaim claim_paths(const std::vector<std::string>& paths, PathForm form);

// Splits groups into runs that share nothing with each other: every run lists its groups in
// input order, and runs come in the order of their first group.
std::vector<std::vector<std::size_t>> independent_runs(const std::vector<FileClaim>& claims);

class ClaimTable {
 public:
  // Releases its claim when it goes.
  class Held {
   public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class ClaimTable;
    Held(ClaimTable* table, const FileClaim* claim) : table_(table), claim_(claim) {}
    ClaimTable* table_;
    const FileClaim* claim_;
  };

  // Waits until no part of `claim` is held, then holds all of it. `claim` must outlive the
  // returned value.
  Held take(const FileClaim& claim);

  // The table shared by every command of this process.
  static ClaimTable& process();

 private:
  void release(const FileClaim& claim);

  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_set<std::string> held_;
};

}  // namespace twinsift::commands
