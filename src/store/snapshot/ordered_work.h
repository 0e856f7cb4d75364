#pragma once
// Work in pieces, side by side on the calling thread and the reading threads of the run's
// snapshot: each piece is done by one thread, the pieces are begun in order, and after a piece
// whose work did not go through no later piece is begun. A piece's work may take steps, reads
// of the store that it takes one after another: a thread without a piece to begin reads ahead
// the next step of a begun piece (of the one with most left), within a window of two for each
// thread, and the work waits for a step being read ahead when it takes it. Without threads the
// calling thread does every piece in turn, and reads each step when its turn comes. The caller
// says what a step reads, and what it costs; every read goes through the reader of the thread
// that makes it.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "store/snapshot/snapshot.h"

namespace results_reader {

class OrderedWork;

// The steps of one piece, as its work takes them, and its thread's reader.
class PieceSteps {
public:
  // The number of the piece's next step, counted over every piece's steps, once it is read:
  // by this thread now, or ahead by another.
  std::size_t next();
  SnapshotReader& reader() noexcept { return reader_; }

private:
  friend class OrderedWork;
  PieceSteps(OrderedWork& work, std::size_t piece, SnapshotReader& reader)
      : work_(work), piece_(piece), reader_(reader) {}

  OrderedWork& work_;
  std::size_t piece_;
  SnapshotReader& reader_;
};

class OrderedWork {
public:
  // Reads step `step` in the reader's state and keeps what it read, or the failure of reading
  // it, as the caller's own; tells whether it went through: after a step that did not, no
  // later step of its piece is read ahead. It must not raise.
  using ReadStep = std::function<bool(SnapshotReader& reader, std::size_t step)>;
  // How many readers the work is worth, the calling thread's among them, told once the first
  // step read has gone through; none: the snapshot's reading threads take part from the start.
  using ReadersFor = std::function<std::size_t(std::size_t firstStep)>;
  // The work of one piece. It keeps what it makes, and what fails in it, as its own, and tells
  // whether it went through. On a reading thread it must not raise.
  using Work = std::function<bool(std::size_t piece, PieceSteps& steps)>;

  // `steps`: how many steps each piece takes, in the pieces' order.
  OrderedWork(Snapshot& snapshot, const std::vector<std::size_t>& steps, ReadStep readStep, ReadersFor readersFor = {});
  // Lets the threads finish what they are doing, and waits for them.
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Does the work of every piece, and returns once each piece begun is done.
  void run(const Work& work);

private:
  friend class PieceSteps;

  struct Piece {
    std::size_t first = 0, end = 0;  // its steps
    std::size_t taken = 0;  // the next step its work takes
    std::size_t claimed = 0;  // the steps before this one are read, or being read
    bool failed = false;  // a step read ahead failed: nothing after it is read ahead
  };
  enum class Read { none, byWork, ahead, done };

  std::size_t next(std::size_t piece, SnapshotReader& reader);
  void workOnThisThread(SnapshotReader& reader);
  // The piece whose next step may be read ahead now: of those begun, the one with most left.
  std::optional<std::size_t> pieceToReadAhead() const;
  bool nothingLeftToRead() const;
  void startThreads(std::size_t readers);

  Snapshot& snapshot_;
  ReadStep readStep_;
  ReadersFor readersFor_;
  std::vector<Piece> pieces_;
  const Work* work_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Read> reads_;  // by step
  std::size_t nextPiece_ = 0;  // the next piece to begin
  std::size_t limit_ = 0;  // no piece from this one on is begun: one before it did not go through
  std::vector<std::size_t> begun_;  // the pieces begun and not done, one per thread at most
  std::size_t ahead_ = 0;  // steps read ahead, or being read ahead, that their work has not taken
  std::size_t window_ = 0;  // how many may be
  bool decided_ = false;  // whether threads are worth it is decided at the first step
  bool threaded_ = false;  // the snapshot's threads were given the work
};

}  // namespace results_reader
