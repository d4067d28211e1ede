// The records that answer a deletion run (DedupeResult) and a restore (RestoreResult).
//
// The page keeps the DedupeFileGroup entries of past runs and sends chosen ones back to be
// restored, so DedupeFileGroup, DeleteResult and FailedResult must read back whatever was written
// (json::read_json, json_read.h); the others are only written (json::write_json and
// json::json_text, json_write.h). log_text and log_line (log_text.h) give their text in log lines.
// Field order below is declaration order, which the array form of the reader, the missing-field
// message and the log text follow; the JSON text itself lists members by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_shape.h"
#include "platform/clock.h"

namespace twinsift::commands {

// One copy replaced by a hard link to the kept copy.
struct DeleteResult {
  std::string original;  // the kept copy
  std::string path;      // the copy now linked
  platform::LocalDateTime date;
  std::string file_extension;
  std::uint64_t file_size = 0;
  // The copy's own modification time right before it was replaced, which a restore gives the
  // path back (modified_time.h). Runs recorded before it was kept lack it, as do groups rebuilt
  // from the disk after a crash; their paths get the kept copy's time.
  std::optional<platform::LocalDateTime> modified;

  friend bool operator==(const DeleteResult&, const DeleteResult&) = default;
};

// One copy, or a whole group, whose processing failed. Reason codes belong to each command.
struct FailedResult {
  std::string original;
  std::string path;
  std::uint64_t reason = 0;
  std::string reason_msg;
  std::string file_extension;
  std::optional<std::string> hash;  // the group's hash when known
  // Set by the deletion on a failure that recurs for as long as the files it depends on stay as
  // they are: their state then (failure_state.h), for the page to ask whether it still stands.
  std::optional<std::string> file_state;

  friend bool operator==(const FailedResult&, const FailedResult&) = default;
};

struct DedupeFileGroup {
  std::string extension;  // without the dot
  std::string original;
  std::vector<DeleteResult> linked;
  std::vector<FailedResult> errors;
  std::uint64_t file_size = 0;
  std::uint64_t space_saved = 0;
  std::string hash;  // 32 lower-case hexadecimal digits

  friend bool operator==(const DedupeFileGroup&, const DedupeFileGroup&) = default;
};

struct DedupeResult {
  std::uint64_t space_saved = 0;
  std::vector<DedupeFileGroup> groups;  // in request order
  // Names the back end's record of the run (32 lower-case hexadecimal digits), which it keeps
  // until the page reports the run stored; empty when the run linked nothing.
  std::string run_id;
  // Why the back end's own record of the run (its journal, its record of linked paths) could not
  // be written whole, when it could not: the run may then not be found again after a crash, and a
  // restore may not make its missing paths anew. The page tells the user.
  std::optional<std::string> record_error = std::nullopt;

  friend bool operator==(const DedupeResult&, const DedupeResult&) = default;
};

struct RestoredGroup {
  std::string extension;
  std::string original;
  std::vector<std::string> restored_files;
  std::uint64_t file_size = 0;
  std::string hash;

  friend bool operator==(const RestoredGroup&, const RestoredGroup&) = default;
};

struct RestoreResult {
  std::vector<FailedResult> errors;
  std::vector<RestoredGroup> restored_groups;
  std::vector<std::string> processed_groups;  // hashes of the groups dealt with

  friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

// A deletion run as the history keeps it: the groups that got links, the space they freed, the
// run's id and the moment it was recorded (ISO 8601 in UTC with milliseconds, such as
// "2026-12-15T08:00:00.000Z").
struct DedupeRun {
  std::uint64_t space_saved = 0;
  std::vector<DedupeFileGroup> groups;
  std::string run_id;
  std::string date;

  friend bool operator==(const DedupeRun&, const DedupeRun&) = default;
};

}  // namespace twinsift::commands

// The records' shapes, for the JSON reader and writer and the log text.
namespace twinsift::json {

template <>
struct RecordShape<commands::DeleteResult> {
  static constexpr std::string_view name = "DeleteResult";
  static constexpr auto fields = std::make_tuple(
      field("original", &commands::DeleteResult::original),
      field("path", &commands::DeleteResult::path), field("date", &commands::DeleteResult::date),
      field("file_extension", &commands::DeleteResult::file_extension),
      field("file_size", &commands::DeleteResult::file_size),
      field("modified", &commands::DeleteResult::modified));
};

template <>
struct RecordShape<commands::FailedResult> {
  static constexpr std::string_view name = "FailedResult";
  static constexpr auto fields =
      std::make_tuple(field("original", &commands::FailedResult::original),
                      field("path", &commands::FailedResult::path),
                      field("reason", &commands::FailedResult::reason),
                      field("reason_msg", &commands::FailedResult::reason_msg),
                      field("file_extension", &commands::FailedResult::file_extension),
                      field("hash", &commands::FailedResult::hash),
                      field("file_state", &commands::FailedResult::file_state));
};

template <>
struct RecordShape<commands::DedupeFileGroup> {
  static constexpr std::string_view name = "DedupeFileGroup";
  static constexpr auto fields =
      std::make_tuple(field("extension", &commands::DedupeFileGroup::extension),
                      field("original", &commands::DedupeFileGroup::original),
                      field("linked", &commands::DedupeFileGroup::linked),
                      field("errors", &commands::DedupeFileGroup::errors),
                      field("file_size", &commands::DedupeFileGroup::file_size),
                      field("space_saved", &commands::DedupeFileGroup::space_saved),
                      field("hash", &commands::DedupeFileGroup::hash));
};

template <>
struct RecordShape<commands::DedupeResult> {
  static constexpr std::string_view name = "DedupeResult";
  static constexpr auto fields =
      std::make_tuple(field("space_saved", &commands::DedupeResult::space_saved),
                      field("groups", &commands::DedupeResult::groups),
                      field("run_id", &commands::DedupeResult::run_id),
                      field("record_error", &commands::DedupeResult::record_error));
};

template <>
struct RecordShape<commands::DedupeRun> {
  static constexpr std::string_view name = "DedupeRun";
  static constexpr auto fields = std::make_tuple(
      field("space_saved", &commands::DedupeRun::space_saved),
      field("groups", &commands::DedupeRun::groups), field("run_id", &commands::DedupeRun::run_id),
      field("date", &commands::DedupeRun::date));
};

template <>
struct RecordShape<commands::RestoredGroup> {
  static constexpr std::string_view name = "RestoredGroup";
  static constexpr auto fields =
      std::make_tuple(field("extension", &commands::RestoredGroup::extension),
                      field("original", &commands::RestoredGroup::original),
                      field("restored_files", &commands::RestoredGroup::restored_files),
                      field("file_size", &commands::RestoredGroup::file_size),
                      field("hash", &commands::RestoredGroup::hash));
};

template <>
struct RecordShape<commands::RestoreResult> {
  static constexpr std::string_view name = "RestoreResult";
  static constexpr auto fields =
      std::make_tuple(field("errors", &commands::RestoreResult::errors),
                      field("restored_groups", &commands::RestoreResult::restored_groups),
                      field("processed_groups", &commands::RestoreResult::processed_groups));
};

}  // namespace twinsift::json
