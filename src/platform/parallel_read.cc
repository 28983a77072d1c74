#include "platform/parallel_read.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/descriptor_gate.h"
#include "platform/in_order.h"

namespace labdesk {
namespace {

// A read in flight holds at most this much, several times a record's
// size; the rare longer file is read again, whole, when its turn comes.
constexpr size_t read_ahead_bytes = 4 << 10;

// At most how many files a thread of the pool reads before it hands them
// over: each hand-over may cost a wake-up, which for one small file costs
// more than its read. With the window of two steps a reader, at most
// 2 * 16 * 64 reads of read_ahead_bytes wait: 8 MiB.
constexpr size_t most_files_per_step = 64;

// Fewer files than this are read on the calling thread: a pool would cost
// more than it saves.
constexpr size_t pool_from = 3;

bool out_of_descriptors(const status& st) {
  return st == status::failed && (st.error() == EMFILE || st.error() == ENFILE);
}

// A descriptor table of the reader's own: every open and close of the
// process otherwise queues on one table's lock. It holds what the process
// had open until the pool ends, with the reads. ThreadSanitizer knows one
// table a process and would take one number in two tables for a race.
void own_table() {
#ifndef __SANITIZE_THREAD__
  ::unshare(CLONE_FILES);
#endif
}

// One file as read in flight.
struct got {
  file_read r;
  bool prepared = false;
};

class pool_read {
 public:
  pool_read(const std::vector<std::string>& names, const read_plan& plan,
            size_t readers, const read_one_file& read_one,
            const std::function<void(file_read&)>& prepare,
            const std::function<void(size_t)>& take)
      : names_(names),
        plan_(plan),
        readers_(std::max<size_t>(readers, 1)),
        read_one_(read_one),
        prepare_(prepare),
        take_(take),
        ahead_(std::min(plan.max_bytes, read_ahead_bytes)),
        gate_(readers_) {}

  void run() {
    // Steps small enough that every reader has several, for the few files
    // of a share that each wait on round trips.
    const size_t step = std::clamp<size_t>(
        names_.size() / (4 * readers_), 1,
        std::clamp<size_t>(plan_.places, 1, most_files_per_step));
    // No file is prepared before the one `places` before it is taken.
    const size_t window =
        std::clamp<size_t>(plan_.places / step, 1, 2 * readers_);
    in_order<std::vector<got>>(
        (names_.size() + step - 1) / step, pool_limits{readers_, window},
        [&](size_t k) { return read_step(k, step); },
        [&](size_t k, std::vector<got>& chunk) { take_step(k, step, chunk); },
        own_table);
  }

 private:
  void read_gated(size_t limit, file_read& r) {
    gate_.enter();
    r.st = read_one_(r.name, limit, &r.bytes, &r.id);
    gate_.leave();
  }

  // Whether a read needs doing again, whole or alone, on the calling
  // thread, and only then prepared.
  bool again(const file_read& r) const {
    return (r.st == status::ok && r.bytes.size() == ahead_ &&
            ahead_ < plan_.max_bytes) ||
           out_of_descriptors(r.st);
  }

  void prepare_one(got& g) {
    prepare_(g.r);
    g.prepared = true;
    std::string().swap(g.r.bytes);
  }

  std::vector<got> read_step(size_t k, size_t step) {
    size_t from = k * step;
    size_t to = std::min(names_.size(), from + step);
    std::vector<got> chunk(to - from);
    for (size_t i = from; i < to; ++i) {
      got& g = chunk[i - from];
      g.r.index = i;
      g.r.name = names_[i];
      read_gated(ahead_, g.r);
      if (!again(g.r)) prepare_one(g);
    }
    return chunk;
  }

  void take_step(size_t k, size_t step, std::vector<got>& chunk) {
    for (size_t j = 0; j < chunk.size(); ++j) {
      got& g = chunk[j];
      if (g.r.st == status::ok && g.r.bytes.size() == ahead_ &&
          ahead_ < plan_.max_bytes)
        read_gated(plan_.max_bytes, g.r);
      if (out_of_descriptors(g.r.st))
        gate_.alone([&] {
          g.r.st = read_one_(g.r.name, plan_.max_bytes, &g.r.bytes, &g.r.id);
        });
      if (!g.prepared) prepare_one(g);
      take_(k * step + j);
    }
  }

  const std::vector<std::string>& names_;
  const read_plan& plan_;
  size_t readers_;
  const read_one_file& read_one_;
  const std::function<void(file_read&)>& prepare_;
  const std::function<void(size_t)>& take_;
  size_t ahead_;
  descriptor_gate gate_;
};

}  // namespace

void read_in_parallel(name_source& names, const read_plan& plan, size_t readers,
                      const read_one_file& read_one,
                      const std::function<void(file_read&)>& prepare,
                      const std::function<void(size_t)>& take) {
  // A list is read where it lies: a million names are 32 MiB.
  std::vector<std::string> collected;
  const std::vector<std::string>* listed = names.all();
  if (listed == nullptr) {
    for (std::string name; names.next(&name);)
      collected.push_back(std::move(name));
    listed = &collected;
  }
  const std::vector<std::string>& all = *listed;
  if (all.size() < pool_from) {
    for (size_t i = 0; i < all.size(); ++i) {
      file_read r;
      r.index = i;
      r.name = all[i];
      r.st = read_one(r.name, plan.max_bytes, &r.bytes, &r.id);
      prepare(r);
      take(i);
    }
    return;
  }
  pool_read(all, plan, readers, read_one, prepare, take).run();
}

// Names handed to the readers at once: enough that a hand-over costs
// little beside the reads, few enough that a small directory starts them.
constexpr size_t names_per_batch = 256;

reads_as_listed::reads_as_listed(size_t readers, size_t max_bytes,
                                 const read_one_file& read_one,
                                 const scan_keep& keep)
    : readers_(std::max<size_t>(readers, 1)),
      max_bytes_(max_bytes),
      read_one_(read_one),
      keep_(keep),
      gate_(readers_) {
  filling_.reserve(names_per_batch);
}

reads_as_listed::~reads_as_listed() {
  {
    std::lock_guard<std::mutex> lock(m_);
    done_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void reads_as_listed::add(std::string_view name) {
  filling_.emplace_back(name);
  if (filling_.size() == names_per_batch) hand_over();
}

void reads_as_listed::hand_over() {
  if (!tried_threads_) {
    tried_threads_ = true;
    try {
      for (size_t i = 0; i < readers_; ++i)
        threads_.emplace_back([this] { read_batches(); });
    } catch (const std::system_error&) {
      // Fewer readers, or none.
    }
  }
  if (threads_.empty()) {
    read_batch(filling_, &kept_);
    filling_.clear();
    return;
  }
  {
    std::unique_lock<std::mutex> lock(m_);
    // Two batches a reader wait at most: then the listing waits.
    room_.wait(lock, [&] { return waiting_.size() < 2 * readers_; });
    waiting_.push_back(std::move(filling_));
  }
  work_.notify_one();
  filling_.clear();
  filling_.reserve(names_per_batch);
}

std::vector<std::string> reads_as_listed::finish() {
  if (threads_.empty()) {
    // Too few names to start the readers for, or no thread to be had.
    read_batch(filling_, &kept_);
    filling_.clear();
    return std::move(kept_);
  }
  if (!filling_.empty()) hand_over();
  {
    std::lock_guard<std::mutex> lock(m_);
    done_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return std::move(kept_);
}

void reads_as_listed::read_batches() {
  own_table();
  std::vector<std::string> kept;
  for (;;) {
    std::vector<std::string> names;
    {
      std::unique_lock<std::mutex> lock(m_);
      work_.wait(lock, [&] { return done_ || !waiting_.empty(); });
      if (waiting_.empty()) break;
      names = std::move(waiting_.front());
      waiting_.pop_front();
    }
    room_.notify_one();
    read_batch(names, &kept);
  }
  std::lock_guard<std::mutex> lock(m_);
  kept_.insert(kept_.end(), std::make_move_iterator(kept.begin()),
               std::make_move_iterator(kept.end()));
}

void reads_as_listed::read_batch(const std::vector<std::string>& names,
                                 std::vector<std::string>* kept) {
  std::string bytes;
  file_identity id;
  for (const std::string& name : names) {
    gate_.enter();
    status st = read_one_(name, max_bytes_, &bytes, &id);
    gate_.leave();
    if (out_of_descriptors(st))
      gate_.alone([&] { st = read_one_(name, max_bytes_, &bytes, &id); });
    if (keep_(name, st, bytes)) kept->push_back(name);
  }
}

}  // namespace labdesk
