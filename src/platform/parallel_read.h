#ifndef LABDESK_PLATFORM_PARALLEL_READ_H_
#define LABDESK_PLATFORM_PARALLEL_READ_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/descriptor_gate.h"
#include "platform/record_dir.h"

namespace labdesk {

// Reads one file: at most `max_bytes` of the file `name` into `bytes`,
// with its identity, as record_dir::read_each reads each; safe to call
// from several threads at once.
using read_one_file =
    std::function<status(const std::string& name, size_t max_bytes,
                         std::string* bytes, file_identity* id)>;

// read_each() on a pool of `readers` threads of their own, each with a
// descriptor table of its own: several reads in flight, so that a network
// share's round trips overlap and a local disk's cores are used. A read in
// flight holds a little of its file; a longer one is read again, whole,
// on the calling thread when its turn comes, so that at most a few MiB
// wait. A read that finds no free descriptor is made again with no other
// read in flight, and then one read fewer is in flight, so that a process
// with few descriptors still reads every file.
void read_in_parallel(name_source& names, const read_plan& plan, size_t readers,
                      const read_one_file& read_one,
                      const std::function<void(file_read&)>& prepare,
                      const std::function<void(size_t)>& take);

// Reads files as a listing finds them, for scan(): add() hands over each
// name, and `readers` threads of their own, each with a descriptor table
// of its own, read at most `max_bytes` of it and ask `keep`, several at
// once and in no order. The names wait in a few batches at most, so that
// the listing waits for the reads rather than holding every name; a
// listing too short to fill a batch is read on the calling thread.
class reads_as_listed {
 public:
  reads_as_listed(size_t readers, size_t max_bytes,
                  const read_one_file& read_one, const scan_keep& keep);
  // Waits for the reads still in flight.
  ~reads_as_listed();
  reads_as_listed(const reads_as_listed&) = delete;
  reads_as_listed& operator=(const reads_as_listed&) = delete;

  // Hands over one more name.
  void add(std::string_view name);
  // Waits for every read, and gives the names kept, in no order.
  std::vector<std::string> finish();

 private:
  void hand_over();
  void read_batches();
  void read_batch(const std::vector<std::string>& names,
                  std::vector<std::string>* kept);

  size_t readers_, max_bytes_;
  const read_one_file& read_one_;
  const scan_keep& keep_;
  std::vector<std::string> filling_;
  std::mutex m_;
  std::condition_variable work_, room_;
  std::deque<std::vector<std::string>> waiting_;
  std::vector<std::string> kept_;
  bool done_ = false;
  bool tried_threads_ = false;
  std::vector<std::thread> threads_;
  descriptor_gate gate_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PARALLEL_READ_H_
