#pragma once
// One committed state of the store for a whole run. A read transaction sees the state last
// committed when it began, and the writing software may commit at any moment; so every read
// of a run is made in the read transactions of one snapshot: the calling thread's, opened at
// the run's first read and kept until the run ends, and one on each reading thread beside
// it. Those are shown to see the caller's state by the store's lock file, which publishes
// each commit: its number must read the same before the caller's transaction began and after
// the last of them did (a private copy has no writer, so there is nothing to show). Where a
// commit came between, they are opened again, a few times, before the caller reads alone.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "store/format/schema.h"
#include "store/objectbox/handles.h"
#include "store/objectbox_provider.h"

namespace results_reader {

// One thread's read transaction of the snapshot, with a cursor per entity made when first
// asked for. It is used on the thread that opened it alone, and what its cursors hand out
// stays valid while the snapshot lives.
class SnapshotReader {
public:
  SnapshotReader() = default;
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

  // The entity's cursor; fails as the library does.
  OBX_cursor* cursor(obx_schema_id entityId);
  // A cursor of the entity that no read has moved yet, for the caller alone. A cursor that
  // stands on a damaged page can miss an object that one descending from the tree's root
  // finds: this one is for confirming what the other did not find. Fails as the library does.
  CursorOwner freshCursor(obx_schema_id entityId);

private:
  friend class Snapshot;
  // Opens the transaction; false, with nothing open, where the library refuses it.
  bool tryOpen(OBX_store* store) noexcept;
  void close() noexcept;

  TransactionOwner transaction_;
  std::array<CursorOwner, schema::lastEntity + 1> cursors_;  // closed before the transaction
};

class Snapshot {
public:
  explicit Snapshot(ObjectBox& provider) : provider_(provider) {}
  // Lets the reading threads finish their job and go, and closes every transaction.
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Opens read transactions in the snapshot, up to `readers(caller)` in all, the caller's
  // among them. Where the snapshot is not open, opens the store, then the snapshot: the
  // calling thread's transaction first, in which `readers` tells how many are wanted from
  // what the caller's reader sees (the last call sees the final state); then those of the
  // threads. On an open snapshot it adds threads where their transactions can be shown to
  // see its state, and changes nothing otherwise. There are fewer threads where the machine
  // gives fewer, the reader table has room for fewer, or a commit came between. Fails only
  // as the calling thread's transaction, or `readers()`, does.
  void openReaders(const std::function<std::size_t(SnapshotReader& caller)>& readers);
  void openReaders(std::size_t readers) {
    openReaders([readers](SnapshotReader&) { return readers; });
  }

  // The calling thread's reader; where the snapshot is not open, opens it with that reader
  // alone first.
  SnapshotReader& openCallerReader();

  // How many readers work as costly as the scan's reading of `objects` stored objects is
  // worth (readersWorth), or as many as the run's options choose.
  std::size_t readersWorth(std::uint64_t objects) const;

  // How many threads beside the caller read in the snapshot.
  std::size_t readingThreads() const noexcept { return threads_.size(); }

  // Runs `job` once on each reading thread, with that thread's reader, and returns at once,
  // once the threads have finished the job before. The job must not raise: what fails in it
  // is its own to keep.
  void startOnThreads(std::function<void(SnapshotReader&)> job);
  // Waits until each reading thread has finished the job it was given.
  void waitForThreads() noexcept;

private:
  enum class Order { Open, Close, Run, Stop };
  struct Thread {
    std::thread thread;
    SnapshotReader reader;
    bool live = true;  // false once it has stopped, or could not open its transaction
    // The last order given it, and how many it has been given.
    Order order = Order::Stop;
    std::uint64_t given = 0;
  };

  // The number the lock file publishes, where the snapshot needs it shown.
  std::optional<std::uint64_t> published() const;
  // How many reading threads the store's reader table has room for beside those open.
  std::size_t threadsWithRoom() const;
  // Lets go of the threads past the reader table's room, counted again now that they hold
  // their slots.
  void letGoOfThreadsPastTheRoom();
  void openCaller();
  // Opens the transactions of the threads from `first` on; true if the lock file still
  // publishes `number`, or no thread could open one.
  bool openThreads(std::size_t first, const std::optional<std::uint64_t>& number);
  void addThreads(OBX_store* store, std::size_t count);
  // Gives the threads from `first` on the order and, but for a job, waits until each has
  // carried it out; a thread that was told to stop, or could not open, is gone then. It
  // takes no memory, and its locking, waiting and joining fail only where they are misused,
  // so it raises nothing: it stops the threads as the snapshot goes.
  void order(Order given, std::size_t first = 0) noexcept;
  void carryOut(OBX_store* store, Thread& self);
  void removeThreads(std::size_t first) noexcept;

  ObjectBox& provider_;
  bool open_ = false;
  std::optional<std::uint64_t> number_;  // published as the snapshot opened; empty: unknown
  SnapshotReader caller_;
  std::thread::id callerThread_;
  std::vector<std::unique_ptr<Thread>> threads_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;  // orders given and not yet carried out
  std::function<void(SnapshotReader&)> job_;
};

}  // namespace results_reader
