#ifndef LABDESK_PLATFORM_STREAMS_H_
#define LABDESK_PLATFORM_STREAMS_H_

#include <cstddef>
#include <string_view>

namespace labdesk {

// Where typed bytes come from.
class input_source {
 public:
  virtual ~input_source() = default;
  // Reads up to `n` bytes into `buf`; 0 means the input has ended.
  virtual size_t read(char* buf, size_t n) = 0;
};

// Where a program's bytes go.
class output_sink {
 public:
  virtual ~output_sink() = default;
  // Writes all of `bytes`: 0, or the errno of the failure that stopped it.
  virtual int write(std::string_view bytes) = 0;
};

// A file descriptor as input, blocking or not: a descriptor left
// non-blocking is waited on. Read errors count as the end of input.
class fd_input : public input_source {
 public:
  explicit fd_input(int fd) : fd_(fd) {}
  size_t read(char* buf, size_t n) override;

 private:
  int fd_;
};

// A file descriptor as output, blocking or not: a descriptor left
// non-blocking is waited on until it takes everything.
class fd_output : public output_sink {
 public:
  explicit fd_output(int fd) : fd_(fd) {}
  int write(std::string_view bytes) override;

 private:
  int fd_;
};

// Closes `fd`, as a program must close its standard output to know that
// everything written reached it: 0, or the errno of the failure.
int close_output(int fd);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_STREAMS_H_
