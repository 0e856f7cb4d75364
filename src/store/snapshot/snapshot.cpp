#include "store/snapshot/snapshot.h"

#include <algorithm>
#include <system_error>

#include "report/crash_handler.h"
#include "store/objectbox/objectbox_error.h"
#include "store/objectbox/reader_slots.h"
#include "store/snapshot/committed_state.h"
#include "store/snapshot/reading_threads.h"

namespace results_reader {

namespace {

// Openings of the snapshot's transactions that a commit may cross before the calling thread
// reads alone: each takes some tens of microseconds, and a writer commits every few hundred
// at the most, so the first one mostly holds.
constexpr int openingAttempts = 3;

}  // namespace

OBX_cursor* SnapshotReader::cursor(obx_schema_id entityId) {
  CursorOwner& cursor = cursors_.at(entityId);
  if (!cursor) cursor = freshCursor(entityId);
  return cursor.get();
}

CursorOwner SnapshotReader::freshCursor(obx_schema_id entityId) {
  return CursorOwner(checkHandle(obx().obx_cursor(transaction_.get(), entityId), "failed to create cursor"));
}

bool SnapshotReader::tryOpen(OBX_store* store) noexcept {
  transaction_.reset(obx().obx_txn_read(store));
  return transaction_ != nullptr;
}

void SnapshotReader::close() noexcept {
  for (CursorOwner& cursor : cursors_) cursor.reset();
  transaction_.reset();
}

Snapshot::~Snapshot() { removeThreads(0); }

std::size_t Snapshot::readersWorth(std::uint64_t objects) const {
  if (const std::optional<std::size_t>& chosen = provider_.options().readers)
    return std::clamp<std::size_t>(*chosen, 1, mostReaders);
  return results_reader::readersWorth(objects);
}

std::optional<std::uint64_t> Snapshot::published() const {
  // Without a writer every opening sees the one state there is.
  if (provider_.readsAPrivateCopy()) return 0;
  const std::optional<LockFileState> state = readLockFileState(provider_.readDirectory());
  if (!state) return std::nullopt;
  return state->published;
}

std::size_t Snapshot::threadsWithRoom() const {
  // Read once the calling thread's transaction is open, so its slot is counted; an opening
  // of the store has just freed those of processes that ended without closing it. A private
  // copy's table is shared by every run that reads the copy.
  const std::optional<LockFileState> state = readLockFileState(provider_.readDirectory());
  if (!state) return 0;
  return threadsTheReaderTableHasRoomFor(state->readerSlots, state->slotsTaken);
}

void Snapshot::letGoOfThreadsPastTheRoom() {
  // Each run counted the room before its threads took their slots; runs started together
  // count again once they hold them, so that all of them together keep within it. Without
  // the table's state the threads cannot be shown to keep within it.
  const std::optional<LockFileState> state = readLockFileState(provider_.readDirectory());
  const std::size_t past =
      state ? threadsPastTheRoomRule(state->readerSlots, state->slotsTaken, threads_.size()) : threads_.size();
  if (past > 0) removeThreads(threads_.size() - past);
}

void Snapshot::openReaders(const std::function<std::size_t(SnapshotReader& caller)>& readers) {
  if (open_) {
    // Threads that join later are shown to see the state that the snapshot was opened in.
    const std::size_t wanted = std::clamp<std::size_t>(readers(caller_), 1, mostReaders);
    const std::size_t first = threads_.size();
    if (number_ && first + 1 < wanted) {
      addThreads(provider_.store(), std::min(wanted - 1 - first, threadsWithRoom()));
      if (openThreads(first, number_))
        letGoOfThreadsPastTheRoom();
      else
        removeThreads(first);
    }
    return;
  }
  OBX_store* store = provider_.store();
  callerThread_ = std::this_thread::get_id();
  try {
    for (int attempt = 1;; ++attempt) {
      number_ = published();
      // The calling thread begins one transaction in the run: where two processes set up
      // the reader table at the same moment, a later one on the same thread may be refused.
      openCaller();
      const std::size_t wanted = std::clamp<std::size_t>(readers(caller_), 1, mostReaders);
      const std::size_t threads = wanted > 1 && number_ ? std::min(wanted - 1, threadsWithRoom()) : 0;
      if (threads == 0) {
        removeThreads(0);
        break;
      }
      // The threads of an earlier attempt wait, their transactions closed; those past the
      // room there is now go.
      if (threads < threads_.size()) removeThreads(threads);
      addThreads(store, threads - threads_.size());
      if (openThreads(0, number_)) {
        letGoOfThreadsPastTheRoom();
        break;
      }
      order(Order::Close);
      caller_.close();
      if (attempt == openingAttempts) {
        removeThreads(0);
        number_ = published();
        openCaller();
        readers(caller_);
        break;
      }
    }
  } catch (...) {
    removeThreads(0);
    caller_.close();
    throw;
  }
  open_ = true;
}

SnapshotReader& Snapshot::openCallerReader() {
  openReaders(1);
  // A transaction belongs to its thread: a reading thread that took the caller's would read
  // beside it in one transaction.
  if (std::this_thread::get_id() != callerThread_)
    throw Failure(FailureKind::BadState, "the calling thread's reader was asked for on a reading thread");
  return caller_;
}

void Snapshot::openCaller() {
  OBX_store* store = provider_.store();
  for (int attempt = 1;; ++attempt) {
    if (caller_.tryOpen(store)) return;
    // The calling thread cannot do without a transaction: where the reader table is full,
    // it waits for a slot.
    NativeError refusal = lastNativeError();
    if (!refusedForAFullReaderTable(refusal) || !waitForAReaderSlot(attempt))
      throw missingHandleFailure("failed to create transaction", std::move(refusal));
  }
}

bool Snapshot::openThreads(std::size_t first, const std::optional<std::uint64_t>& number) {
  order(Order::Open, first);
  return threads_.size() == first || published() == number;
}

void Snapshot::addThreads(OBX_store* store, std::size_t count) {
  // A started thread is kept at once: one that went out of scope unjoined would end the
  // process. So what can fail for want of memory comes before it starts.
  threads_.reserve(threads_.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    auto thread = std::make_unique<Thread>();
    Thread& self = *thread;
    try {
      self.thread = std::thread([this, store, &self] { carryOut(store, self); });
    } catch (const std::system_error&) {
      return;  // a machine that refuses more threads keeps those it gave
    }
    threads_.push_back(std::move(thread));
  }
}

void Snapshot::order(Order given, std::size_t first) noexcept {
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = first; i < threads_.size(); ++i) {
      threads_[i]->order = given;
      ++threads_[i]->given;
      ++pending_;
    }
  }
  changed_.notify_all();
  if (given == Order::Run) return;
  waitForThreads();
  // A thread refused a transaction (its reader table full, say) has gone, like one stopped.
  std::erase_if(threads_, [](const std::unique_ptr<Thread>& thread) {
    if (thread->live) return false;
    thread->thread.join();
    return true;
  });
}

void Snapshot::startOnThreads(std::function<void(SnapshotReader&)> job) {
  if (threads_.empty()) return;
  waitForThreads();
  job_ = std::move(job);
  order(Order::Run);
}

void Snapshot::waitForThreads() noexcept {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending_ == 0; });
}

void Snapshot::carryOut(OBX_store* store, Thread& self) {
  prepareThreadForCrashes();
  std::uint64_t carriedOut = 0;
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return self.given != carriedOut; });
    carriedOut = self.given;
    const Order given = self.order;
    lock.unlock();
    switch (given) {
      case Order::Open: self.live = self.reader.tryOpen(store); break;
      case Order::Close: self.reader.close(); break;
      case Order::Run: job_(self.reader); break;
      case Order::Stop:
        self.reader.close();
        self.live = false;
        break;
    }
    const bool leave = !self.live;
    lock.lock();
    if (--pending_ == 0) changed_.notify_all();
    if (leave) return;
  }
}

void Snapshot::removeThreads(std::size_t first) noexcept {
  if (first >= threads_.size()) return;
  order(Order::Stop, first);
}

}  // namespace results_reader
