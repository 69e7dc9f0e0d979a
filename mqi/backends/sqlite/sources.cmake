# The embedded queue manager of mqi: a store in SQLite files shared by the processes of a machine.
list(APPEND mqi_sources
  backends/sqlite/access.cpp
  backends/sqlite/attributes.cpp
  backends/sqlite/backend.cpp
  backends/sqlite/process.cpp
  backends/sqlite/qmgr_diagnosis.cpp
  backends/sqlite/session.cpp
  backends/sqlite/shared_area/conn_slots.cpp
  backends/sqlite/shared_area/group_commit.cpp
  backends/sqlite/shared_area/mapping.cpp
  backends/sqlite/shared_area/message_locks.cpp
  backends/sqlite/shared_area/primitives.cpp
  backends/sqlite/shared_area/queue_counts.cpp
  backends/sqlite/shared_area/wake_words.cpp
  backends/sqlite/shared_area/writer_lock.cpp
  backends/sqlite/sql.cpp
  backends/sqlite/store.cpp
  backends/sqlite/traffic.cpp
  backends/sqlite/unit_of_work.cpp)
list(APPEND mqi_private_links PkgConfig::SQLITE3)
list(APPEND mqi_pc_private -lsqlite3)
