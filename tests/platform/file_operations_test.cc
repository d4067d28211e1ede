/*
 * Exercises the native and confined FileOperations against real files in a fresh scratch folder.
 * The areas covered are resolving and stat-ing paths, moving without replacing, held and leased
 * files, hard links, removal, mounts, copying with holes and metadata, content comparison and
 * access lists. Fixture tests get a ScratchDir and the native operations, while tests meant for
 * both sets loop over native_file_operations() and confined_file_operations(). Some tests rerun
 * this program as a child, with only one child test selected and an environment variable naming
 * the folder; the child skips when the variable is absent and the parent skips when it is present.
 * Tests that need root, user attributes or a second file system skip or narrow their checks where
 * these are absent.
 */
#include "platform/file_operations.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "another_user.h"
#include "platform/file_reader.h"
#include "platform/owned_fd.h"
#include "platform/posix/access_lists.h"
#include "platform/posix/move_by_link.h"
#include "platform/testing/access_control_lists.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_flags.h"
#include "platform/testing/sparse_files.h"
#include "platform/testing/special_files.h"
#include "platform/testing/user_attributes.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// ACL text with one named-user entry beyond the base entries and the mask. It serves both as a
// list to set and as the exact text expected back from file_acl_text, so it must be written in the
// form that function returns.
constexpr const char* kAclWithExtraUser = "user::rw-,user:1234:r--,group::r--,mask::r--,other::---";

// Deterministic bytes: the same size and seed always give the same content, and the distinct seeds
// used below keep the pieces of one sparse file from matching one another. Each mt19937 output is
// narrowed to a char, keeping its low byte.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A failed read counts as a test failure and yields an empty string, so a caller's comparison
// still fails instead of dereferencing an error. The streamed error text is only built when the
// expectation fails, so error() is not called on success.
std::string content_of(const std::string& path) {
  Result<std::string> content = read_file(path);
  EXPECT_TRUE(content.ok()) << path << ": " << content.error().message;
  return content.ok() ? *content : std::string();
}

// Drops the value of any Result so that calls returning different types can sit in one table of
// Result<void> functions. An error is passed on as it is.
template <class T>
Result<void> as_void(const Result<T>& answer) {
  if (!answer) return answer.error();
  return {};
}

// A code of 0 is used in these tests for refusals that carry no system error, and then only the
// code is compared. For any other code, the message must end with the numbered suffix; ENOENT, for
// example, must end in " (os error 2)".
void expect_error(const Error& error, int code, const std::string& context) {
  EXPECT_EQ(error.code, code) << context << ": " << error.message;
  if (code != 0) {
    EXPECT_TRUE(error.message.ends_with(" (os error " + std::to_string(code) + ")"))
        << context << ": " << error.message;
  }
}

// Each test gets its own scratch folder, named from "file-operations", and a reference to the
// process-wide native operations.
class FileOperationsTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"file-operations"};
  FileOperations& ops_ = native_file_operations();
};

// The path goes through "sub/.." and then a symlink. resolve must give the canonical path of the
// target, and status and owner must describe the file the link names rather than the link.
TEST_F(FileOperationsTest, ResolveStatusAndOwnerFollowLinks) {
  const std::string data = dir_.write("data", "12345");
  fs::create_directory(dir_.path() / "sub");
  fs::create_symlink(data, dir_.path() / "link");
  // The target's owner is set to 1234 so that getting 1234 back shows owner followed the link
  // instead of reporting the link's own owner.
  ASSERT_TRUE(testing::change_owner(data, 1234, 5678).ok());

  const Result<std::string> resolved = ops_.resolve(dir_.at("sub/../link"));
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(*resolved, fs::canonical(data).string());

  const Result<FileStatus> status = ops_.status(dir_.at("link"));
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status->kind, FileKind::kFile);
  EXPECT_EQ(status->len, 5u);

  const Result<std::uint32_t> owner = ops_.owner(dir_.at("link"));
  ASSERT_TRUE(owner.ok()) << owner.error().message;
  EXPECT_EQ(*owner, 1234u);

  // For a missing path, resolve's whole message is checked, while status and owner go through
  // expect_error so that both code and suffix must match.
  const std::string missing = dir_.at("missing");
  ASSERT_FALSE(ops_.resolve(missing).ok());
  EXPECT_EQ(ops_.resolve(missing).error().message, "No such file or directory (os error 2)");
  ASSERT_FALSE(ops_.status(missing).ok());
  expect_error(ops_.status(missing).error(), ENOENT, "status");
  ASSERT_FALSE(ops_.owner(missing).ok());
  expect_error(ops_.owner(missing).error(), ENOENT, "owner");
}

// Both ways of moving without replacing: the kernel's flag and the link-then-unlink fallback
// for file systems that refuse it.
struct NoReplaceMove {
  const char* name;
  // Takes the source and then the target, and must fail with EEXIST when the target name is taken.
  std::function<Result<void>(std::string_view, std::string_view)> move;
};

// Every move test runs once per way, with the way's name in each failure message. The first way
// goes through the native operations; the second is the free fallback function.
std::vector<NoReplaceMove> no_replace_moves() {
  return {
      {"rename_no_replace",
       [](std::string_view from, std::string_view to) {
         return native_file_operations().rename_no_replace(from, to);
       }},
      {"link then unlink", move_by_link_then_unlink},
  };
}

// For each way and each kind of taken target, the move must fail with EEXIST and leave both sides
// as they were. The source keeps its content, and the target keeps its kind and, for a file, its
// content.
TEST_F(FileOperationsTest, MoveWithoutReplacingRefusesAnyExistingTargetAndTouchesNeither) {
  struct Target {
    const char* name;
    std::function<void(const ScratchDir&, const std::string&)> make;
    FileKind kind_after;
  };
  const std::vector<Target> targets = {
      {"file", [](const ScratchDir& dir, const std::string& at) { dir.write(at, "target"); },
       FileKind::kFile},
      {"directory",
       [](const ScratchDir& dir, const std::string& at) { fs::create_directory(dir.path() / at); },
       FileKind::kDirectory},
      {"dangling link",
       [](const ScratchDir& dir, const std::string& at) {
         fs::create_symlink(dir.path() / "nowhere", dir.path() / at);
       },
       FileKind::kSymlink},
  };
  for (const NoReplaceMove& way : no_replace_moves()) {
    for (const Target& target : targets) {
      const std::string context = std::string(way.name) + " onto a " + target.name;
      // Names combine target and way, so every pair works on entries of its own inside the one
      // scratch folder.
      const std::string name = std::string(target.name) + "-" + way.name;
      const std::string from = dir_.write("from-" + name, "payload");
      target.make(dir_, name);

      const Result<void> moved = way.move(from, dir_.at(name));
      ASSERT_FALSE(moved.ok()) << context;
      expect_error(moved.error(), EEXIST, context);
      EXPECT_EQ(content_of(from), "payload") << context;
      // With false, a final link is not followed, which is what lets the dangling link show as
      // kSymlink here.
      const Result<FileStatus> after = file_status(dir_.at(name), false);
      ASSERT_TRUE(after.ok()) << context;
      EXPECT_EQ(after->kind, target.kind_after) << context;
      if (target.kind_after == FileKind::kFile) {
        EXPECT_EQ(content_of(dir_.at(name)), "target") << context;
      }
      // A move that followed the dangling link would have created its target "nowhere".
      EXPECT_FALSE(fs::exists(dir_.path() / "nowhere")) << context;
    }
  }
}

// A move to a free name must keep the inode and leave a link count of 1, so the fallback's source
// name is gone. The source name must no longer exist, and a missing source must fail with ENOENT
// and create nothing.
TEST_F(FileOperationsTest, MoveWithoutReplacingMovesTheSameFileToAFreeName) {
  for (const NoReplaceMove& way : no_replace_moves()) {
    const std::string from = dir_.write(std::string("from ") + way.name, "payload");
    const std::string to = dir_.at(std::string("to ") + way.name);
    // The inode is taken before the move because identity, not only content, must carry over.
    const std::uint64_t inode = file_status(from, false)->inode;

    const Result<void> moved = way.move(from, to);
    ASSERT_TRUE(moved.ok()) << way.name << ": " << moved.error().message;
    EXPECT_FALSE(fs::exists(from)) << way.name;
    const Result<FileStatus> after = file_status(to, false);
    ASSERT_TRUE(after.ok()) << way.name;
    EXPECT_EQ(after->inode, inode) << way.name;
    EXPECT_EQ(after->link_count, 1u) << way.name;

    const Result<void> missing = way.move(dir_.at("missing"), dir_.at("never made"));
    ASSERT_FALSE(missing.ok()) << way.name;
    expect_error(missing.error(), ENOENT, way.name);
    EXPECT_FALSE(fs::exists(dir_.path() / "never made")) << way.name;
  }
}

// A held file describes the file it was opened on, whatever happens to the name afterwards; a
// link at the end of the path is held itself, never followed.
TEST_F(FileOperationsTest, HeldFileKeepsItsIdentity) {
  const std::string file = dir_.write("file", "first");
  const std::uint64_t inode = file_status(file, false)->inode;
  Result<std::unique_ptr<HeldFile>> held = ops_.hold(file);
  ASSERT_TRUE(held.ok());
  // The name is moved away and a new file takes the old name; the held file must still describe
  // the moved one.
  ASSERT_TRUE(ops_.rename_no_replace(file, dir_.at("moved")).ok());
  dir_.write("file", "a new file at the old name");
  // The bytes are appended through the new name after the move, so the held status must show later
  // growth: "first" plus " and more" makes 14 bytes.
  std::ofstream(dir_.path() / "moved", std::ios::app) << " and more";

  const Result<FileStatus> status = (*held)->status();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->inode, inode);
  EXPECT_EQ(status->len, std::string("first and more").size());

  // Holding the link yields the link itself, and entry_status agrees. status instead follows the
  // link to the moved file's inode.
  fs::create_symlink(dir_.at("moved"), dir_.at("link"));
  Result<std::unique_ptr<HeldFile>> link = ops_.hold(dir_.at("link"));
  ASSERT_TRUE(link.ok());
  EXPECT_EQ((*link)->status()->kind, FileKind::kSymlink);
  EXPECT_EQ(ops_.entry_status(dir_.at("link"))->kind, FileKind::kSymlink);
  EXPECT_EQ(ops_.status(dir_.at("link"))->inode, inode);
  expect_error(ops_.hold(dir_.at("missing")).error(), ENOENT, "missing");
}

// A write lease is granted only while no other descriptor of the file is open, this program's
// included, and an open while it holds breaks it without ending the program (the default signal
// of a break would) and is refused or waits until the lease goes.
TEST_F(FileOperationsTest, LeaseHoldsOnlyWhileNoOneElseHasTheFileOpen) {
  // Both operation sets must behave alike. Separate file names keep the second pass from meeting
  // the files of the first.
  for (FileOperations* ops : {&native_file_operations(), &confined_file_operations()}) {
    const bool confined = ops == &confined_file_operations();
    SCOPED_TRACE(confined ? "confined" : "native");
    const std::string file = dir_.write(confined ? "confined file" : "file", "data");
    {
      // A reader open in this very process is enough to refuse the lease as in use.
      std::ifstream reader(file);
      const Result<std::unique_ptr<LeasedFile>> refused = ops->lease(file);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(lease_refusal(refused.error()), LeaseRefusal::kInUse) << refused.error().message;
    }
    // Both a read open and a write open are tried against a fresh lease in turn.
    for (const int access : {O_RDONLY, O_WRONLY}) {
      SCOPED_TRACE(access);
      // A held descriptor (no access to the content) does not keep the lease from being granted.
      Result<std::unique_ptr<HeldFile>> held = ops->hold(file);
      ASSERT_TRUE(held.ok()) << held.error().message;
      Result<std::unique_ptr<LeasedFile>> leased = ops->lease(file);
      ASSERT_TRUE(leased.ok()) << leased.error().message;
      EXPECT_EQ((*leased)->status()->inode, file_status(file, false)->inode);
      // The lease is not broken until another open tries the file.
      EXPECT_EQ((*leased)->broken().value(), false);
      // A second lease of the same file is another descriptor.
      EXPECT_FALSE(ops->lease(file).ok());

      // O_NONBLOCK makes the open fail at once with EWOULDBLOCK instead of waiting for the lease
      // to go. errno is saved before close can change it.
      const int opener = ::open(file.c_str(), access | O_NONBLOCK | O_CLOEXEC);
      const int error = errno;
      if (opener >= 0) ::close(opener);
      EXPECT_LT(opener, 0);
      EXPECT_EQ(error, EWOULDBLOCK);
      // The refused open still counts as a break of the lease.
      EXPECT_EQ((*leased)->broken().value(), true);
      leased->reset();
      // Released: the next open goes through at once.
      const int after = ::open(file.c_str(), access | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(after, 0);
      if (after >= 0) ::close(after);
    }

    // A folder and a link are refused too, but not as in use, so callers can tell them from a busy
    // file. A missing path fails with ENOENT.
    const std::string folder = dir_.at(confined ? "confined folder" : "folder");
    const std::string link = dir_.at(confined ? "confined link" : "link");
    fs::create_directory(folder);
    fs::create_symlink(file, link);
    for (const std::string& path : {folder, link}) {
      const Result<std::unique_ptr<LeasedFile>> refused = ops->lease(path);
      ASSERT_FALSE(refused.ok()) << path;
      EXPECT_NE(lease_refusal(refused.error()), LeaseRefusal::kInUse) << path;
    }
    expect_error(ops->lease(dir_.at("missing")).error(), ENOENT, "missing");
  }
}

// The system would cut a path at a NUL character and act on another file: every operation
// refuses such a path and touches nothing.
TEST_F(FileOperationsTest, PathWithANulCharacterIsRefusedByEveryOperation) {
  const std::string file = dir_.write("file", "data");
  // Content and permissions are recorded first, so afterwards it can be shown that nothing
  // changed, even through the calls that would write: copy to, link to, set time.
  const fs::perms permissions = fs::status(file).permissions();
  // std::string("\0", 1) holds exactly one NUL byte. A C string ends there, and its prefix is the
  // real file's path.
  const std::string cut = file + std::string("\0", 1) + "tail";
  const std::string other = dir_.at("other");
  for (FileOperations* ops : {&native_file_operations(), &confined_file_operations()}) {
    // Each operation is wrapped as a Result<void> thunk so one loop can check them all. The cut
    // path is placed in every argument position an operation takes a path, first and second alike.
    const std::vector<std::pair<std::string, std::function<Result<void>()>>> calls = {
        {"resolve", [&] { return as_void(ops->resolve(cut)); }},
        {"status", [&] { return as_void(ops->status(cut)); }},
        {"entry_status", [&] { return as_void(ops->entry_status(cut)); }},
        {"hold", [&] { return as_void(ops->hold(cut)); }},
        {"lease", [&] { return as_void(ops->lease(cut)); }},
        {"owner", [&] { return as_void(ops->owner(cut)); }},
        {"rename from", [&] { return ops->rename_no_replace(cut, other); }},
        {"rename to", [&] { return ops->rename_no_replace(other, cut); }},
        {"link", [&] { return ops->hard_link(cut, other); }},
        {"remove", [&] { return ops->remove(cut); }},
        {"copy", [&] { return ops->copy_file(cut, other, std::nullopt); }},
        {"compare", [&] { return as_void(ops->same_content(cut, file)); }},
        {"compare second", [&] { return as_void(ops->same_content(file, cut)); }},
        {"copy to", [&] { return ops->copy_file(file, cut, std::nullopt); }},
        {"link to", [&] { return ops->hard_link(file, cut); }},
        {"mount", [&] { return as_void(ops->mount_of(cut)); }},
        {"security", [&] { return as_void(ops->security(cut)); }},
        {"access list", [&] { return as_void(ops->access_acl(cut)); }},
        {"flags", [&] { return as_void(ops->flags(cut)); }},
        {"user attributes", [&] { return as_void(ops->user_attributes(cut)); }},
        {"set modified time", [&] { return ops->set_modified_time(cut, 0); }},
    };
    for (const auto& [name, call] : calls) {
      const Result<void> answer = call();
      ASSERT_FALSE(answer.ok()) << name;
      // The exact message is required, with no os error suffix, for every call of both sets.
      EXPECT_EQ(answer.error().message, "the path contains a NUL character") << name;
    }
  }
  EXPECT_EQ(content_of(file), "data");
  EXPECT_EQ(fs::status(file).permissions(), permissions);
  // None of the calls may have created the other name.
  EXPECT_FALSE(fs::exists(other));
}

// A hard link shares the inode and raises the link count to 2, and linking onto a taken name fails
// with EEXIST and keeps that file. Removing one name leaves the content under the other with a
// count of 1. Removing the same name again fails with ENOENT.
TEST_F(FileOperationsTest, HardLinkAndRemoveWorkOnNamesOfOneFile) {
  const std::string kept = dir_.write("kept", "shared");
  const std::string link = dir_.at("link");
  ASSERT_TRUE(ops_.hard_link(kept, link).ok());
  EXPECT_EQ(file_status(link, false)->inode, file_status(kept, false)->inode);
  EXPECT_EQ(file_status(kept, false)->link_count, 2u);

  const std::string taken = dir_.write("taken", "mine");
  const Result<void> onto_taken = ops_.hard_link(kept, taken);
  ASSERT_FALSE(onto_taken.ok());
  expect_error(onto_taken.error(), EEXIST, "link onto a file");
  EXPECT_EQ(content_of(taken), "mine");

  ASSERT_TRUE(ops_.remove(kept).ok());
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(content_of(link), "shared");
  EXPECT_EQ(file_status(link, false)->link_count, 1u);

  const Result<void> removed_again = ops_.remove(kept);
  ASSERT_FALSE(removed_again.ok());
  expect_error(removed_again.error(), ENOENT, "remove missing");
}

TEST_F(FileOperationsTest, HardLinkAcrossFileSystemsFailsWithExdev) {
  // The link is only tried when /dev/shm, followed, is a folder on a different device from the
  // scratch folder; otherwise the test skips.
  const Result<FileStatus> other = file_status("/dev/shm", true);
  const std::string kept = dir_.write("kept", "data");
  if (!other.ok() || other->kind != FileKind::kDirectory ||
      other->device == file_status(kept, true)->device) {
    GTEST_SKIP() << "/dev/shm is not a folder on another file system here";
  }
  // A random number in the name keeps runs from meeting one another's leftovers in the shared
  // folder.
  const std::string link =
      "/dev/shm/twinsift-link-" + std::to_string(std::random_device{}()) + "-" + "test";
  const Result<void> linked = ops_.hard_link(kept, link);
  if (linked.ok()) fs::remove(link);  // not to be left behind should the link be made after all
  ASSERT_FALSE(linked.ok());
  expect_error(linked.error(), EXDEV, "link across file systems");
  EXPECT_FALSE(fs::exists(link));
}

// Bytes in a mebibyte, used for shape sizes, the hole probe and the 64 MiB full-read limit.
constexpr std::uint64_t kMiB = 1024 * 1024;

// A file of `length` bytes with data only in `pieces`, which lie apart so that each is a data
// range of its own; the rest of it is holes.
struct SourceShape {
  const char* name;
  std::uint64_t length;
  // Data written at the given offsets; every byte outside them reads as zero.
  std::vector<testing::DataPiece> pieces;
  // Permission bits given to the source, so the copy's mode can be checked shape by shape.
  std::uint32_t mode;
};

std::vector<SourceShape> source_shapes() {
  std::vector<testing::DataPiece> many_pieces;
  // 32 pieces of 8 KiB, each starting 4 KiB past a 128 KiB step. Piece i spans i*128 KiB+4 KiB to
  // i*128 KiB+12 KiB, so no two touch, and the last ends below 3.9 MiB, inside the 4 MiB file.
  // Seeds 100 to 131 keep them apart from the other shapes' seeds 1 to 7.
  for (unsigned i = 0; i < 32; ++i) {
    many_pieces.push_back({i * 128 * 1024 + 4096, random_bytes(8192, 100 + i)});
  }
  // The "all hole" shape is 1 GiB, the only one above the 64 MiB whole-read limit of
  // expect_same_bytes, so it is the one compared in windows. The other modes range over
  // owner-only, group and world bits.
  return {
      {"empty", 0, {}, 0640},
      {"smaller than a block", 5, {{0, "hello"}}, 0755},
      // Larger than one round of any copy loop, and not a multiple of a block.
      {"no holes", 3 * kMiB + 17, {{0, random_bytes(3 * kMiB + 17, 1)}}, 0604},
      {"all hole", 1024 * kMiB, {}, 0600},
      {"data, hole, data",
       3 * kMiB,
       {{0, random_bytes(kMiB, 2)}, {2 * kMiB, random_bytes(kMiB, 3)}},
       0644},
      {"hole at the start", 2 * kMiB, {{kMiB, random_bytes(kMiB, 4)}}, 0644},
      {"hole at the end", 4 * kMiB, {{0, random_bytes(kMiB, 5)}}, 0644},
      // Data that starts and ends inside blocks.
      {"unaligned data",
       3 * kMiB + 5,
       {{kMiB + 100, random_bytes(5000, 6)}, {2 * kMiB + 4097, random_bytes(70'000, 7)}},
       0644},
      {"many data ranges", 4 * kMiB, many_pieces, 0644},
  };
}

// Up to `size` bytes at `offset`: fewer at the end of the file.
std::string bytes_at(const std::string& path, std::uint64_t offset, std::size_t size) {
  // Reads with read_at until the window is full, a read returns 0 at end of file, or a read fails;
  // short reads simply loop on.
  Result<FileReader> file = FileReader::open(path);
  EXPECT_TRUE(file.ok()) << path << ": " << file.error().message;
  if (!file.ok()) return {};
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  while (filled < size) {
    Result<std::size_t> count =
        file->read_at(offset + filled, std::as_writable_bytes(std::span(bytes)).subspan(filled));
    EXPECT_TRUE(count.ok()) << path << ": " << count.error().message;
    if (!count.ok() || *count == 0) break;
    filled += *count;
  }
  // Trimmed to what was read, so a window that runs past the end still compares by its real
  // length.
  bytes.resize(filled);
  return bytes;
}

// Byte-for-byte equal. A copy too large to read whole is compared in windows at its ends, its
// middle and each piece of data, and its first data must lie where the source's does: bytes
// past the source's data would show there.
void expect_same_bytes(const std::string& source, const std::string& copy, const SourceShape& shape,
                       const std::string& context) {
  const Result<FileStatus> status = file_status(copy, false);
  ASSERT_TRUE(status.ok()) << context;
  ASSERT_EQ(status->len, shape.length) << context;
  // Up to 64 MiB both files are read whole; of the shapes above, only the 1 GiB all-hole file goes
  // past this.
  if (shape.length <= 64 * kMiB) {
    EXPECT_TRUE(content_of(copy) == content_of(source)) << context;
    return;
  }
  constexpr std::size_t kWindow = 65536;
  // For the 1 GiB shape the windows start at 0, at 512 MiB and at 1 GiB less 65536, the last 64
  // KiB. Each piece's offset is added as well, and the all-hole shape has none.
  std::vector<std::uint64_t> offsets = {0, shape.length / 2, shape.length - kWindow};
  for (const testing::DataPiece& piece : shape.pieces) offsets.push_back(piece.offset);
  for (const std::uint64_t offset : offsets) {
    EXPECT_TRUE(bytes_at(copy, offset, kWindow) == bytes_at(source, offset, kWindow))
        << context << " at " << offset;
  }
  // Both files must report the same offset for their first data, or none for both.
  const Result<std::optional<std::uint64_t>> source_data = testing::next_data(source, 0);
  const Result<std::optional<std::uint64_t>> copy_data = testing::next_data(copy, 0);
  ASSERT_TRUE(source_data.ok() && copy_data.ok()) << context;
  EXPECT_EQ(*copy_data, *source_data) << context;
}

// Whether the file system holding `folder` keeps holes: a file that is all hole takes no
// storage there.
bool keeps_holes(const ScratchDir& folder) {
  // A 1 MiB file with no pieces is made and removed at once. Fewer allocated bytes than its length
  // mean the file system keeps holes.
  const std::string probe = folder.at("probe for holes");
  EXPECT_TRUE(testing::make_sparse_file(probe, kMiB, {}).ok()) << probe;
  const Result<FileStatus> status = file_status(probe, false);
  fs::remove(probe);
  // The status is taken before the removal, so the answer still holds after the probe is gone.
  return status.ok() && status->allocated < kMiB;
}

// A folder that exists and lies on another file system than `dir`.
bool on_another_file_system(const fs::path& folder, const ScratchDir& dir) {
  // Followed, so a link to a folder counts as that folder. It answers false when the folder is
  // missing or is not a folder.
  const Result<FileStatus> other = file_status(folder.string(), true);
  return other.ok() && other->kind == FileKind::kDirectory &&
         other->device != file_status(dir.path().string(), true)->device;
}

// Links are refused across file systems and across two mounts of one file system; a mount the
// system cannot tell is no reason to refuse.
TEST(SameMount, SameDeviceAndSameMountWhereKnown) {
  // Each case is two FileMount values of a device and an optional mount id, with the expected
  // result of same_mount. Here differing devices give false and differing known ids give false. An
  // unknown id on either side leaves the device alone to decide: {7, unknown} against {7, 4} is
  // the same mount, while {7, 3} against {7, 4} is not.
  const struct {
    FileMount a;
    FileMount b;
    bool same;
  } cases[] = {
      {{7, 3}, {7, 3}, true},
      {{7, 3}, {7, 4}, false},
      {{7, 3}, {8, 3}, false},
      {{7, std::nullopt}, {7, 4}, true},
      {{7, 3}, {7, std::nullopt}, true},
      {{7, std::nullopt}, {8, std::nullopt}, false},
  };
  for (const auto& c : cases) {
    // An unknown mount id prints as 0 in the failure message.
    EXPECT_EQ(same_mount(c.a, c.b), c.same) << c.a.device << "/" << c.a.mount_id.value_or(0) << " "
                                            << c.b.device << "/" << c.b.mount_id.value_or(0);
  }
}

// The device is the one stat gives; two files of one folder share their mount, a file on
// another file system has another device, and a path that names nothing fails as such.
TEST_F(FileOperationsTest, MountOfTellsTheDeviceAndTheMount) {
  const std::string a = dir_.write("a", "data");
  const std::string b = dir_.write("b", "data");
  const Result<FileMount> of_a = ops_.mount_of(a);
  ASSERT_TRUE(of_a.ok()) << of_a.error().message;
  EXPECT_EQ(of_a->device, file_status(a, true)->device);
  // A second file in the same folder must give an equal FileMount, both device and mount id.
  EXPECT_EQ(ops_.mount_of(b).value(), *of_a);
  // Through a link, the file it names.
  fs::create_symlink(a, dir_.at("link"));
  // Followed, the link gives the mount of the file it names.
  EXPECT_EQ(ops_.mount_of(dir_.at("link")).value(), *of_a);

  const Result<FileMount> missing = ops_.mount_of(dir_.at("missing"));
  ASSERT_FALSE(missing.ok());
  expect_error(missing.error(), ENOENT, "mount of a missing file");

  // The cross-file-system case runs only where /dev/shm is a folder on another device; elsewhere
  // the test ends after the local checks.
  if (on_another_file_system("/dev/shm", dir_)) {
    const ScratchDir other("mount-of", "/dev/shm");
    const std::string elsewhere = other.write("c", "data");
    const Result<FileMount> of_elsewhere = ops_.mount_of(elsewhere);
    ASSERT_TRUE(of_elsewhere.ok());
    EXPECT_EQ(of_elsewhere->device, file_status(elsewhere, true)->device);
    EXPECT_FALSE(same_mount(*of_a, *of_elsewhere));
  }
}

// Each shape is written as a sparse source with a mode and an old time, then copied. The copy must
// match bytes, kind and mode, have a new inode with one link and the nanosecond modification time.
// Where holes survive, it must take no more than one block per data piece beyond the source's
// storage.
TEST_F(FileOperationsTest, CopyFileCopiesContentHolesModeAndModificationTime) {
  // From another file system the kernel's copy is refused, so reads and writes copy there.
  std::vector<const ScratchDir*> source_folders = {&dir_};
  // Built only when the second file system exists, and it lives until the end of the test.
  std::optional<ScratchDir> other_file_system;
  if (on_another_file_system("/dev/shm", dir_)) {
    other_file_system.emplace("file-operations", "/dev/shm");
    source_folders.push_back(&*other_file_system);
  }
  // The allocation block bounds how much storage the copy may add for each data piece.
  const Result<std::uint64_t> block = testing::allocation_block_size(dir_.path().string());
  ASSERT_TRUE(block.ok()) << block.error().message;
  // An old time with nanoseconds, so that "now" can never pass for it.
  const auto old_time = fs::file_time_type(std::chrono::nanoseconds(1'000'000'000'123'456'789));
  for (const ScratchDir* folder : source_folders) {
    // Storage is only checked when both the source folder and the scratch folder keep holes;
    // keeps_holes writes and removes a probe in each.
    const bool holes_kept = keeps_holes(*folder) && keeps_holes(dir_);
    for (const SourceShape& shape : source_shapes()) {
      const std::string context = shape.name + std::string(" from ") + folder->path().string();
      const std::string from = folder->at(std::string("from-") + shape.name);
      ASSERT_TRUE(testing::make_sparse_file(from, shape.length, shape.pieces).ok()) << context;
      ASSERT_TRUE(testing::change_mode(from, shape.mode).ok());
      // Set after the content is written, since writing would move the modification time again.
      fs::last_write_time(from, old_time);
      const std::string to = dir_.at(std::string("to-") + shape.name);

      const Result<void> copied = ops_.copy_file(from, to, std::nullopt);
      ASSERT_TRUE(copied.ok()) << context << ": " << copied.error().message;
      expect_same_bytes(from, to, shape, context);
      const FileStatus source = *file_status(from, false);
      const Result<FileStatus> copy = file_status(to, false);
      ASSERT_TRUE(copy.ok()) << context;
      EXPECT_EQ(copy->kind, FileKind::kFile) << context;
      EXPECT_NE(copy->inode, source.inode) << context;
      EXPECT_EQ(copy->link_count, 1u) << context;
      EXPECT_EQ(copy->mode, shape.mode) << context;
      EXPECT_EQ(copy->modified_ns, source.modified_ns) << context;
      // A data range may end inside a block, which the copy then fills.
      if (holes_kept) {
        // Each piece may add one block: with 4096-byte blocks, the two-piece "data, hole, data"
        // copy may take up to 8192 bytes more than its source.
        EXPECT_LE(copy->allocated, source.allocated + *block * shape.pieces.size())
            << context << ": the source takes " << source.allocated;
      }
      // Both names are removed so the next shape starts clean. The pass from the second folder
      // also reuses the same "to-" names, which copy_file would refuse as taken.
      fs::remove(from);
      fs::remove(to);
    }
  }
}

// Files of pseudo file systems report a length they do not have (none, or a whole page) and may
// give the kernel's copy nothing: the copy holds what reading them gives.
TEST_F(FileOperationsTest, CopyOfAPseudoFileHoldsWhatReadingItGives) {
  int copied = 0;
  // A missing path is skipped, and the test as a whole skips only when neither exists.
  for (const char* path : {"/proc/version", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    if (!fs::exists(path)) continue;
    const std::string to = dir_.at(fs::path(path).filename());
    const Result<void> done = ops_.copy_file(path, to, std::nullopt);
    ASSERT_TRUE(done.ok()) << path << ": " << done.error().message;
    // The pseudo file is read after the copy, and that reading must be non-empty and equal to the
    // copy.
    const std::string read = content_of(path);
    EXPECT_FALSE(read.empty()) << path;
    EXPECT_EQ(content_of(to), read) << path;
    ++copied;
  }
  if (copied == 0) GTEST_SKIP() << "no pseudo file to copy here";
}

TEST_F(FileOperationsTest, CopyFileNeverReplacesOrWritesThroughAnExistingTarget) {
  const std::string from = dir_.write("from", "new content");
  const std::string taken = dir_.write("taken", "keep me");
  // A taken file name fails with EEXIST, and the file keeps its content.
  const Result<void> onto_file = ops_.copy_file(from, taken, std::nullopt);
  ASSERT_FALSE(onto_file.ok());
  expect_error(onto_file.error(), EEXIST, "copy onto a file");
  EXPECT_EQ(content_of(taken), "keep me");

  // A dangling link must not be followed to create the file it names.
  fs::create_symlink(dir_.path() / "link target", dir_.path() / "dangling");
  const Result<void> onto_link = ops_.copy_file(from, dir_.at("dangling"), std::nullopt);
  ASSERT_FALSE(onto_link.ok());
  expect_error(onto_link.error(), EEXIST, "copy onto a dangling link");
  // The link's target must still not exist, and the dangling name must still be a link.
  EXPECT_FALSE(fs::exists(dir_.path() / "link target"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "dangling"));
}

TEST_F(FileOperationsTest, CopyFileThatCannotStartLeavesNothingAtTheTarget) {
  const std::string file = dir_.write("file", "data");
  ASSERT_TRUE(testing::make_fifo(dir_.at("fifo")).ok());
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    // 0 for the pipe, whose refusal carries no system error code.
    int code;
  };
  const std::vector<Case> cases = {
      {"missing folder", file, dir_.at("no folder/copy"), ENOENT},
      {"missing source", dir_.at("missing"), dir_.at("copy of missing"), ENOENT},
      {"folder as source", dir_.path().string(), dir_.at("copy of folder"), EISDIR},
      // Refused before any read, so the copy cannot wait for a writer.
      {"pipe as source", dir_.at("fifo"), dir_.at("copy of fifo"), 0},
  };
  for (const Case& c : cases) {
    const Result<void> copied = ops_.copy_file(c.from, c.to, std::nullopt);
    ASSERT_FALSE(copied.ok()) << c.name;
    expect_error(copied.error(), c.code, c.name);
    // symlink_status makes even a dangling link count, so the target name must be wholly absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.to))) << c.name;
  }
  EXPECT_EQ(content_of(file), "data");
}

TEST_F(FileOperationsTest, CopyFileThatFailsHalfwayLeavesNoPartialFile) {
  // With the variable set, this process is the child and must not start another.
  if (std::getenv("TWINSIFT_COPY_CHILD") != nullptr) GTEST_SKIP() << "parent role only";
  // Only the source is in the folder before the child runs, so exactly one entry may remain
  // afterwards.
  dir_.write("from", random_bytes(1024 * 1024, 2));
  const Result<int> status =
      testing::run_this_program({"--gtest_filter=FileOperationsChild.CopyUnderAFileSizeLimit"},
                                {"TWINSIFT_COPY_CHILD=" + dir_.path().string()});
  ASSERT_TRUE(status.ok()) << status.error().message;
  // The child's exit status carries the result of its own test; 0 means the copy failed as
  // expected.
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "to"));
  // Exactly one entry, the source: no temporary file of the failed copy remains under any name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST(FileOperationsChild, CopyUnderAFileSizeLimit) {
  const char* folder = std::getenv("TWINSIFT_COPY_CHILD");
  if (folder == nullptr) GTEST_SKIP() << "run by CopyFileThatFailsHalfwayLeavesNoPartialFile";
  // Writes past 64 KiB now fail, in the middle of the 1 MiB copy.
  ASSERT_TRUE(testing::limit_file_size(64 * 1024).ok());
  const std::string from = std::string(folder) + "/from";
  const std::string to = std::string(folder) + "/to";
  // The 1 MiB copy crosses the 64 KiB limit midway, and must end in an error instead of leaving a
  // short file at "to".
  const Result<void> copied = native_file_operations().copy_file(from, to, std::nullopt);
  ASSERT_FALSE(copied.ok());
  // EFBIG is the error a write past the file size limit gives.
  expect_error(copied.error(), EFBIG, "copy over the size limit");
}

// A copy ended by SIGKILL at whatever point it had reached: every name that exists holds the
// whole content, and nothing half-written lies anywhere in the folder.
TEST_F(FileOperationsTest, CopyKilledAtAnyMomentLeavesOnlyCompleteCopies) {
  if (std::getenv("TWINSIFT_COPY_LOOP") != nullptr) GTEST_SKIP() << "parent role only";
  // 8 MiB of content makes each copy long enough for the kill to land in the middle of one.
  const std::string source = dir_.write("source", random_bytes(8 * 1024 * 1024, 3));
  fs::create_directory(dir_.path() / "copies");
  Result<testing::ChildProcess> child =
      testing::ChildProcess::create({"--gtest_filter=FileOperationsChild.CopiesUntilKilled"},
                                    {"TWINSIFT_COPY_LOOP=" + dir_.path().string()});
  ASSERT_TRUE(child.ok()) << child.error().message;

  // Once the first copy is complete the child is busy with the next one.
  while (!fs::exists(dir_.path() / "copies" / "copy-1")) {
    const Result<std::optional<int>> ended = child->poll();
    ASSERT_TRUE(ended.ok()) << ended.error().message;
    // A child that ends on its own also stops the wait; the kill and all checks still run.
    if (ended->has_value()) break;
    std::this_thread::yield();
  }
  ASSERT_TRUE(child->kill_hard().ok());
  const Result<int> status = child->wait();
  ASSERT_TRUE(status.ok()) << status.error().message;

  int copies = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path() / "copies")) {
    ++copies;
    // Every entry, whatever its name, must equal the source in full, so any partial or temporary
    // file fails here.
    const Result<bool> same = native_file_operations().same_content(source, entry.path().string());
    ASSERT_TRUE(same.ok()) << same.error().message;
    EXPECT_TRUE(*same) << entry.path() << " is not a complete copy";
  }
  // At least one copy must have been made.
  EXPECT_GE(copies, 1);
}

TEST(FileOperationsChild, CopiesUntilKilled) {
  const char* folder = std::getenv("TWINSIFT_COPY_LOOP");
  if (folder == nullptr) GTEST_SKIP() << "run by CopyKilledAtAnyMomentLeavesOnlyCompleteCopies";
  // 64 numbered copies bound the loop should the parent never kill it; each goes to a name not yet
  // used.
  for (int i = 0; i < 64; ++i) {
    const Result<void> copied = native_file_operations().copy_file(
        std::string(folder) + "/source", std::string(folder) + "/copies/copy-" + std::to_string(i),
        std::nullopt);
    ASSERT_TRUE(copied.ok()) << copied.error().message;
  }
}

TEST_F(FileOperationsTest, SameContentComparesEveryByte) {
  // Three and a half blocks of the comparison.
  const std::string base = random_bytes(229'376, 4);
  // Flips the lowest bit at one offset, so the files differ in exactly one byte.
  auto changed_at = [&](std::size_t offset) {
    std::string bytes = base;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    bool same;
  };
  const std::vector<Case> cases = {
      {"equal", base, base, true},
      {"both empty", "", "", true},
      {"differ in the first byte", base, changed_at(0), false},
      {"differ in a later block", base, changed_at(150'000), false},
      {"differ in the last byte", base, changed_at(base.size() - 1), false},
      {"one byte shorter", base, base.substr(0, base.size() - 1), false},
      {"empty and not", "", "x", false},
  };
  for (const Case& c : cases) {
    const std::string a = dir_.write("a", c.first);
    const std::string b = dir_.write("b", c.second);
    const Result<bool> same = ops_.same_content(a, b);
    ASSERT_TRUE(same.ok()) << c.name << ": " << same.error().message;
    EXPECT_EQ(*same, c.same) << c.name;
  }
  // After the loop "a" holds the last case's empty content, and a path compared with itself must
  // still be equal.
  const Result<bool> itself = ops_.same_content(dir_.at("a"), dir_.at("a"));
  ASSERT_TRUE(itself.ok());
  EXPECT_TRUE(*itself);
}

TEST_F(FileOperationsTest, SameContentFailsForWhatCannotBeReadOnEitherSide) {
  const std::string file = dir_.write("file", "data");
  ASSERT_TRUE(testing::make_fifo(dir_.at("fifo")).ok());
  struct Case {
    const char* name;
    std::string other;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", dir_.at("missing"), ENOENT, "No such file or directory (os error 2)"},
      {"folder", dir_.path().string(), EISDIR, "Is a directory (os error 21)"},
      // Refused without blocking on a pipe that has no writer.
      {"pipe", dir_.at("fifo"), 0, "Not a regular file"},
  };
  for (const Case& c : cases) {
    // Each bad path is tried first and then second, and code and message must be the same either
    // way.
    for (const bool other_first : {true, false}) {
      const Result<bool> same =
          other_first ? ops_.same_content(c.other, file) : ops_.same_content(file, c.other);
      ASSERT_FALSE(same.ok()) << c.name;
      // The pipe gives code 0 and the message "Not a regular file" with no os error suffix.
      EXPECT_EQ(same.error().code, c.code) << c.name;
      EXPECT_EQ(same.error().message, c.message) << c.name;
    }
  }
}

// A copy has its source's owner, group, bits and access list, whatever its folder passes on.
TEST_F(FileOperationsTest, SecuritySetOnACopyMatchesTheSourceWhateverTheFolderPassesOn) {
  fs::create_directory(dir_.path() / "plain");
  fs::create_directory(dir_.path() / "inheriting");
  // New files in this folder start with entries of their own, which the source does not have.
  ASSERT_TRUE(testing::set_default_acl_text(
                  dir_.at("inheriting"), "user::rwx,user:4321:rwx,group::r-x,mask::rwx,other::---")
                  .ok());
  struct Source {
    const char* name;
    const char* acl_text;  // nullptr: only the permission bits
    std::uint32_t mode;
    // The exact text file_acl_text must give for the copy. With no extended list this is the
    // minimal form of the bits: 0644 reads as user rw, group r, other r.
    std::string expected_text;
  };
  const std::vector<Source> sources = {
      {"plain", nullptr, 0644, "user::rw-,group::r--,other::r--"},
      {"with extra user", kAclWithExtraUser, 0640, kAclWithExtraUser},
  };
  for (const Source& source : sources) {
    const std::string from = dir_.write(std::string("source ") + source.name, "content");
    // Owner 1234 and group 5678 make the source's owner and group stand apart from what a new file
    // would get by default.
    ASSERT_TRUE(testing::change_owner(from, 1234, 5678).ok());
    ASSERT_TRUE(testing::change_mode(from, source.mode).ok());
    if (source.acl_text != nullptr) {
      ASSERT_TRUE(testing::set_file_acl_text(from, source.acl_text).ok());
    }
    // The security read from the source is the reference every copy is compared with.
    const Result<FileSecurity> wanted = ops_.security(from);
    ASSERT_TRUE(wanted.ok()) << wanted.error().message;
    EXPECT_EQ(wanted->owner, 1234u);
    EXPECT_EQ(wanted->group, 5678u);
    EXPECT_EQ(wanted->mode, source.mode);
    // An empty access_acl means the file has only its permission bits.
    EXPECT_EQ(wanted->access_acl.empty(), source.acl_text == nullptr) << source.name;

    for (const char* folder : {"plain", "inheriting"}) {
      const std::string context = std::string(source.name) + " into " + folder;
      const std::string to = dir_.at(fs::path(folder) / source.name);
      const Result<void> copied = ops_.copy_file(from, to, std::nullopt);
      ASSERT_TRUE(copied.ok()) << context << ": " << copied.error().message;

      const Result<FileSecurity> got = ops_.security(to);
      ASSERT_TRUE(got.ok()) << context;
      EXPECT_EQ(got->owner, wanted->owner) << context;
      EXPECT_EQ(got->group, wanted->group) << context;
      EXPECT_EQ(got->mode, wanted->mode) << context;
      EXPECT_EQ(got->access_acl, wanted->access_acl) << context;
      const Result<std::string> text = testing::file_acl_text(to);
      ASSERT_TRUE(text.ok()) << context;
      // For the inheriting folder, the exact text shows that the inherited user:4321 entry did not
      // stay on the copy.
      EXPECT_EQ(*text, source.expected_text) << context;
    }
  }
}

TEST_F(FileOperationsTest, CopyInAnInheritingFolderReallyStartsWithExtraEntries) {
  // Guards the test above: without inheritance it would not test the removal of entries.
  fs::create_directory(dir_.path() / "inheriting");
  ASSERT_TRUE(testing::set_default_acl_text(
                  dir_.at("inheriting"), "user::rwx,user:4321:rwx,group::r-x,mask::rwx,other::---")
                  .ok());
  const std::string fresh_file = dir_.write("inheriting/fresh", "content");
  const Result<FileSecurity> fresh = ops_.security(fresh_file);
  ASSERT_TRUE(fresh.ok());
  // A fresh file there must carry an extended list, which the copy test above then has to remove.
  EXPECT_FALSE(fresh->access_acl.empty());
}

TEST_F(FileOperationsTest, DamagedAccessListIsRefusedAndChangesNothing) {
  const std::string model = dir_.write("model", "x");
  ASSERT_TRUE(testing::set_file_acl_text(model, kAclWithExtraUser).ok());
  const std::vector<std::uint8_t> whole = ops_.security(model)->access_acl;
  ASSERT_FALSE(whole.empty());
  // Three damaged lists: five arbitrary bytes, the real list with its last 8 bytes cut, and the
  // real list with 8 zero bytes appended by resize.
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {1, 2, 3, 4, 5},
      std::vector<std::uint8_t>(whole.begin(), whole.end() - 8),
      [&] {
        std::vector<std::uint8_t> longer = whole;
        longer.resize(whole.size() + 8);
        return longer;
      }(),
  };
  const std::string file = dir_.write("file", "content");
  // 0600 with no extended list gives the text checked after each refusal: user rw, group and other
  // none.
  ASSERT_TRUE(testing::change_mode(file, 0600).ok());
  // write_access_acl works on a descriptor, here opened read-only.
  const OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  for (const std::vector<std::uint8_t>& list : damaged) {
    const Result<void> set = write_access_acl(fd.get(), list);
    ASSERT_FALSE(set.ok()) << list.size() << " bytes";
    expect_error(set.error(), EINVAL, std::to_string(list.size()) + " bytes");
    // After each refusal the file still has only its base entries, so nothing was partly written.
    EXPECT_EQ(*testing::file_acl_text(file), "user::rw-,group::---,other::---");
  }
  // The whole list is taken.
  ASSERT_TRUE(write_access_acl(fd.get(), whole).ok());
  EXPECT_EQ(*testing::file_acl_text(file), kAclWithExtraUser);
}

}  // namespace
}  // namespace twinsift::platform

namespace twinsift::platform {
namespace {

// Native and confined operations, for the tests that must hold for both.
std::vector<FileOperations*> both_operations() {
  return {&native_file_operations(), &confined_file_operations()};
}

// A copy is given everything of its original through its descriptor: owner and group (here
// another user's), bits, access list, user attributes and the time asked for, or the original's.
TEST(CopyFileMetadata, TheCopyHasEveryPieceOfTheOriginal) {
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root to give a file another owner";
  const ScratchDir dir("copy-metadata");
  if (!testing::user_attributes_supported(dir.path().string())) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user attributes";
  }
  const std::string from = dir.write("original", "content");
  ASSERT_TRUE(testing::set_file_acl_text(from, kAclWithExtraUser).ok());
  ASSERT_TRUE(
      testing::change_owner(from, twinsift::testing::kOtherUser, twinsift::testing::kOtherUser)
          .ok());
  ASSERT_TRUE(testing::set_user_attribute(from, "user.origin", "camera").ok());
  const std::int64_t old_time = 1'000'000'000'123'456'789;
  // The time is set in nanoseconds through the operations under test.
  ASSERT_TRUE(native_file_operations().set_modified_time(from, old_time).ok());

  struct Case {
    const char* name;
    std::optional<std::int64_t> modified_ns;
    std::int64_t expected_ns;
  };
  // With nullopt the copy keeps the source's time. The second case asks for a negative value, so
  // times below zero must also be set exactly.
  const std::vector<Case> cases = {{"own time", std::nullopt, old_time},
                                   {"time asked for", -1'500'000'000, -1'500'000'000}};
  // Counts up across both operation sets and both cases, so the copies are named copy-1 to copy-4.
  int number = 0;
  for (FileOperations* ops : both_operations()) {
    for (const Case& c : cases) {
      const std::string to = dir.at("copy-" + std::to_string(++number));
      const Result<void> copied = ops->copy_file(from, to, c.modified_ns);
      ASSERT_TRUE(copied.ok()) << c.name << ": " << copied.error().message;
      const FileStatus status = *file_status(to, false);
      EXPECT_EQ(status.owner, twinsift::testing::kOtherUser) << c.name;
      EXPECT_EQ(status.group, twinsift::testing::kOtherUser) << c.name;
      // Only the permission bits are compared. 0640 is what the list gives: user rw, the mask's r
      // as the group bits, other none.
      EXPECT_EQ(status.mode & 07777, 0640u) << c.name;
      EXPECT_EQ(status.modified_ns, c.expected_ns) << c.name;
      EXPECT_EQ(*testing::file_acl_text(to), kAclWithExtraUser) << c.name;
      EXPECT_EQ(*ops->user_attributes(to), (UserAttributes{{"user.origin", "camera"}})) << c.name;
    }
  }
}

TEST(CopyFileMetadata, AsAnotherUserACopyThatCannotHaveItsOwnerFailsAndLeavesNothing) {
  if (std::getenv("TWINSIFT_COPY_OWNER_CHILD") != nullptr) GTEST_SKIP() << "parent role only";
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const ScratchDir dir("copy-owner");
  const std::string third = dir.write("third", "someone else's");
  // Owned by 1234 and readable by all, so the other user can read it but cannot give a copy that
  // owner.
  ASSERT_TRUE(testing::change_owner(third, 1234, 1234).ok());
  ASSERT_TRUE(testing::change_mode(third, 0644).ok());
  const std::string own = dir.write("own", "mine");
  // Owned by the user the child runs as, so giving its copy the same owner and group is allowed.
  ASSERT_TRUE(
      testing::change_owner(own, twinsift::testing::kOtherUser, twinsift::testing::kOtherUser)
          .ok());
  const bool attributes = testing::user_attributes_supported(dir.path().string());
  if (attributes) {
    ASSERT_TRUE(testing::set_user_attribute(own, "user.origin", "camera").ok());
  }
  // Read-only: the attributes must be given before the bits take the right to write away.
  ASSERT_TRUE(testing::change_mode(own, 0400).ok());
  // Runs the child test below as kOtherUser, with the folder passed through
  // TWINSIFT_COPY_OWNER_CHILD.
  twinsift::testing::run_as_another_user(dir, "CopyFileMetadataChild.CopiesAsAnotherUser",
                                         "TWINSIFT_COPY_OWNER_CHILD");
  for (FileOperations* ops : both_operations()) {
    const std::string suffix = ops == &native_file_operations() ? "native" : "confined";
    // The refused copy must leave no entry at all, not even a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.at("third-copy-" + suffix)))) << suffix;
    const std::string copy = dir.at("own-copy-" + suffix);
    ASSERT_TRUE(fs::exists(copy)) << suffix;
    // The copy ends at 0400 even though its attributes had to be written while it could still be
    // written to.
    EXPECT_EQ(file_status(copy, false)->mode & 07777, 0400u) << suffix;
    EXPECT_EQ(file_status(copy, false)->owner, twinsift::testing::kOtherUser) << suffix;
    if (attributes) {
      EXPECT_EQ(*ops->user_attributes(copy), (UserAttributes{{"user.origin", "camera"}})) << suffix;
    }
  }
}

TEST(CopyFileMetadataChild, CopiesAsAnotherUser) {
  // Null unless this process is the child started by the test above.
  const char* folder = twinsift::testing::another_user_folder("TWINSIFT_COPY_OWNER_CHILD");
  if (folder == nullptr) GTEST_SKIP() << "run by AsAnotherUserACopyThatCannotHaveItsOwnerFails";
  const std::string base = std::string(folder) + "/";
  for (FileOperations* ops : both_operations()) {
    const std::string suffix = ops == &native_file_operations() ? "native" : "confined";
    const Result<void> refused =
        ops->copy_file(base + "third", base + "third-copy-" + suffix, std::nullopt);
    ASSERT_FALSE(refused.ok()) << suffix;
    // The exact message names the owner-and-group step, and it must be the same for both operation
    // sets.
    EXPECT_EQ(refused.error().message,
              "Could not give the new file the owner and group of the original: Operation not "
              "permitted (os error 1)")
        << suffix;
    const Result<void> copied =
        ops->copy_file(base + "own", base + "own-copy-" + suffix, std::nullopt);
    // EXPECT rather than ASSERT, so the second operation set is still tried after a failure.
    EXPECT_TRUE(copied.ok()) << suffix << ": " << copied.error().message;
  }
}

// Immutable and append-only files as the file system reports them; a link at the end is
// followed by the native operations and refused by the confined ones.
TEST(FileFlags, ImmutableAndAppendOnlyAreReported) {
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root to set file flags";
  const ScratchDir dir("file-flags");
  struct Case {
    const char* name;
    bool immutable;
    bool append_only;
  };
  const std::vector<Case> cases = {{"plain", false, false},
                                   {"immutable", true, false},
                                   {"append-only", false, true},
                                   {"both", true, true}};
  // Cleared again whatever happens, or the folder could not be removed.
  std::vector<std::string> flagged;
  // Runs at scope exit, even when an ASSERT or a skip returns early. Errors from clearing are
  // ignored.
  struct Clear {
    std::vector<std::string>& paths;
    ~Clear() {
      for (const std::string& path : paths) (void)testing::set_file_flags(path, false, false);
    }
  } clear{flagged};
  for (const Case& c : cases) {
    const std::string file = dir.write(c.name, "data");
    const Result<void> set = testing::set_file_flags(file, c.immutable, c.append_only);
    // The first refusal skips the whole test; the files flagged before it are still cleared by
    // clear.
    if (!set.ok()) GTEST_SKIP() << "no file flags here: " << set.error().message;
    // Recorded only after the flags are set, so only flagged files are cleared.
    flagged.push_back(file);
    const std::string link = dir.at(std::string(c.name) + "-link");
    fs::create_symlink(file, link);
    for (FileOperations* ops : both_operations()) {
      const Result<FileFlags> flags = ops->flags(file);
      ASSERT_TRUE(flags.ok()) << c.name << ": " << flags.error().message;
      EXPECT_EQ(*flags, (FileFlags{c.immutable, c.append_only})) << c.name;
    }
    EXPECT_EQ(*native_file_operations().flags(link), (FileFlags{c.immutable, c.append_only}))
        << c.name;
    // The confined set refuses a final link with kThroughSymbolicLink instead of reporting the
    // flags of its target.
    EXPECT_EQ(confined_file_operations().flags(link).error().kind(),
              ErrorKind::kThroughSymbolicLink)
        << c.name;
  }
}

}  // namespace
}  // namespace twinsift::platform
