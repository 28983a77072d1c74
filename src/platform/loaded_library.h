#ifndef LABDESK_PLATFORM_LOADED_LIBRARY_H_
#define LABDESK_PLATFORM_LOADED_LIBRARY_H_

#include <string>

namespace labdesk {

// A shared library loaded while the program runs rather than linked, so
// that a program that never needs it starts without it. It stays mapped
// to the end: libraries such as libpq and GLib leave handlers and types
// behind them.
class loaded_library {
 public:
  // Loads `soname`; ok() says whether it could.
  explicit loaded_library(const char* soname);
  ~loaded_library();
  loaded_library(const loaded_library&) = delete;
  loaded_library& operator=(const loaded_library&) = delete;

  // Whether it is loaded and every function asked for was found.
  bool ok() const { return handle_ != nullptr && why_.empty(); }
  // Why not, in one line.
  const std::string& why() const { return why_; }

  // Sets `*fn` to the function `symbol` of the library, or null (which
  // why() then names) where it has none.
  template <typename fn>
  void find(const char* symbol, fn** out) {
    *out = reinterpret_cast<fn*>(address_of(symbol));
  }

 private:
  void* address_of(const char* symbol);

  std::string soname_, why_;
  void* handle_ = nullptr;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_LOADED_LIBRARY_H_
