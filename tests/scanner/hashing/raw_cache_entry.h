// For tests: writes a value under a key straight into a hash cache's store, bypassing the
// encodings, to stand for what a damaged or foreign store would hold. The cache of that folder
// must not be open in this process meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <lmdb.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace twinsift::scanner::testing {

inline void put_raw_cache_value(const std::string& folder, std::span<const std::uint8_t> key,
                                std::string_view value) {
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  ASSERT_EQ(mdb_env_set_maxdbs(env, 1), 0);
  ASSERT_EQ(mdb_env_open(env, folder.c_str(), 0, 0600), 0);
  MDB_txn* txn = nullptr;
  MDB_dbi tree = 0;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
  ASSERT_EQ(mdb_dbi_open(txn, "hash_db:MetroHash128", 0, &tree), 0);
  MDB_val key_value{key.size(), const_cast<std::uint8_t*>(key.data())};
  MDB_val stored{value.size(), const_cast<char*>(value.data())};
  ASSERT_EQ(mdb_put(txn, tree, &key_value, &stored, 0), 0);
  ASSERT_EQ(mdb_txn_commit(txn), 0);
  mdb_env_close(env);
}

}  // namespace twinsift::scanner::testing
