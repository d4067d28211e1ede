// How the commands that change users' files (deletion and restore) work through their groups.
//
// First, journals that killed runs left behind are settled (also when there are no groups), so
// nothing stays under a backup name.
// Then the groups go in batches: each group is planned (what it claims, what it may move aside
// to a backup name), the batch's moves are written to this call's journal and made durable,
// and only then does work begin. Groups of a batch that share nothing run side by side; groups
// that share a file or a name run one after another in input order, and never at the same time
// as another call's group on the same files. When the journal cannot be written, the work is
// still called, with a permission that fails with the reason, and must then move nothing aside.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/file_claims.h"
#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::commands {

struct GroupPlan {
  FileClaim claim;
  // Each path the group may move aside, with its backup name.
  std::vector<std::pair<std::string, std::string>> moves;
};

// Succeeds when the group may move files aside; the error says why it may not.
using BackupPermission = Result<void>;

void run_groups(std::size_t count, const std::function<GroupPlan(std::size_t)>& plan,
                const std::function<void(std::size_t, const BackupPermission&)>& work,
                platform::FileOperations& files, const std::optional<std::string>& journal_folder);

}  // namespace twinsift::commands
