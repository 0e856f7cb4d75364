#include "store/snapshot/ordered_work.h"

#include <algorithm>

#include "store/snapshot/reading_threads.h"

namespace results_reader {

std::size_t PieceSteps::next() { return work_.next(piece_, reader_); }

OrderedWork::OrderedWork(Snapshot& snapshot, const std::vector<std::size_t>& steps, ReadStep readStep,
                         ReadersFor readersFor)
    : snapshot_(snapshot), readStep_(std::move(readStep)), readersFor_(std::move(readersFor)) {
  std::size_t first = 0;
  for (std::size_t count : steps) {
    Piece& piece = pieces_.emplace_back();
    piece.first = piece.taken = piece.claimed = first;
    first += count;
    piece.end = first;
  }
  reads_.resize(first, Read::none);
  limit_ = pieces_.size();
  begun_.reserve(mostReaders);  // a piece at most on each thread: no thread allocates here
}

OrderedWork::~OrderedWork() {
  {
    std::lock_guard lock(mutex_);
    limit_ = 0;
  }
  changed_.notify_all();
  if (threaded_) snapshot_.waitForThreads();
}

void OrderedWork::run(const Work& work) {
  work_ = &work;
  if (!readersFor_) startThreads(1 + snapshot_.readingThreads());
  workOnThisThread(snapshot_.openCallerReader());
  if (threaded_) snapshot_.waitForThreads();
}

void OrderedWork::workOnThisThread(SnapshotReader& reader) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (nextPiece_ < limit_) {
      const std::size_t index = nextPiece_++;
      begun_.push_back(index);
      // Its first step is for its work to read, at once.
      Piece& begun = pieces_[index];
      if (begun.claimed < begun.end) reads_[begun.claimed++] = Read::byWork;
      lock.unlock();
      PieceSteps steps(*this, index, reader);
      const bool wentThrough = (*work_)(index, steps);
      lock.lock();
      begun_.erase(std::find(begun_.begin(), begun_.end(), index));
      if (!wentThrough) limit_ = std::min(limit_, index + 1);
      // What a piece's work left of its steps read ahead is never taken.
      for (std::size_t step = begun.taken; step < begun.claimed; ++step)
        if (reads_[step] == Read::ahead || reads_[step] == Read::done) --ahead_;
      if (threaded_) changed_.notify_all();
      continue;
    }
    if (const std::optional<std::size_t> found = pieceToReadAhead()) {
      Piece& piece = pieces_[*found];
      const std::size_t step = piece.claimed++;
      reads_[step] = Read::ahead;
      ++ahead_;
      lock.unlock();
      const bool wentThrough = readStep_(reader, step);
      lock.lock();
      piece.failed = piece.failed || !wentThrough;
      reads_[step] = Read::done;
      changed_.notify_all();
      continue;
    }
    if (!threaded_ || nothingLeftToRead()) return;
    changed_.wait(lock);
  }
}

std::optional<std::size_t> OrderedWork::pieceToReadAhead() const {
  if (ahead_ >= window_) return std::nullopt;
  std::optional<std::size_t> found;
  std::size_t mostLeft = 0;
  for (std::size_t p : begun_) {
    const Piece& piece = pieces_[p];
    if (p >= limit_ || piece.failed) continue;
    const std::size_t left = piece.end - piece.claimed;
    if (left > mostLeft) {
      found = p;
      mostLeft = left;
    }
  }
  return found;
}

bool OrderedWork::nothingLeftToRead() const {
  return std::none_of(begun_.begin(), begun_.end(), [&](std::size_t p) {
    return p < limit_ && !pieces_[p].failed && pieces_[p].claimed < pieces_[p].end;
  });
}

std::size_t OrderedWork::next(std::size_t p, SnapshotReader& reader) {
  std::unique_lock lock(mutex_);
  Piece& piece = pieces_[p];
  const std::size_t step = piece.taken++;
  Read& read = reads_.at(step);
  if (read == Read::none || read == Read::byWork) {
    read = Read::byWork;
    piece.claimed = std::max(piece.claimed, step + 1);
    const bool first = !decided_;
    decided_ = true;
    lock.unlock();
    // The first step read tells how much the others may hold.
    if (readStep_(reader, step) && first && readersFor_) startThreads(readersFor_(step));
    return step;
  }
  --ahead_;
  changed_.notify_all();  // the window moved on
  changed_.wait(lock, [&] { return read == Read::done; });
  return step;
}

// The snapshot may grant fewer threads than asked for, or none, and may have more, from the
// scan of the records: the work is done on those it has.
void OrderedWork::startThreads(std::size_t readers) {
  if (readers < 2) return;
  snapshot_.openReaders(readers);
  if (snapshot_.readingThreads() == 0) return;
  {
    std::lock_guard lock(mutex_);
    threaded_ = true;
    window_ = 2 * (snapshot_.readingThreads() + 1);  // two for each thread, the calling one among them
  }
  snapshot_.startOnThreads([this](SnapshotReader& reader) { workOnThisThread(reader); });
}

}  // namespace results_reader
