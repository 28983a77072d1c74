#ifndef LABDESK_PLATFORM_PARALLEL_READ_H_
#define LABDESK_PLATFORM_PARALLEL_READ_H_

#include <cstddef>
#include <functional>
#include <string>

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

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PARALLEL_READ_H_
