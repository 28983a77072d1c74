/*
 * Wraps dlopen and dlsym so that failures gather in one string: the first one recorded stays, and
 * ok() is false from then on.
 */
#include "platform/loaded_library.h"

#include <dlfcn.h>

namespace labdesk {

loaded_library::loaded_library(const char* soname) : soname_(soname) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ != nullptr) return;
  const char* why = ::dlerror();
  why_ = why == nullptr ? soname_ + ": cannot be loaded" : why;
  if (size_t nl = why_.find('\n'); nl != std::string::npos) why_.resize(nl);
}

loaded_library::~loaded_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* loaded_library::address_of(const char* symbol) {
  if (handle_ == nullptr) return nullptr;
  void* at = ::dlsym(handle_, symbol);
  if (at == nullptr && why_.empty()) why_ = soname_ + ": no " + symbol;
  return at;
}

}  // namespace labdesk
