/*
 * Checks the loader against the C library, which loads, and against a name that does not.
 */
#include "platform/loaded_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace labdesk {
namespace {

TEST(LoadedLibrary, FindsWhatItHasAndNamesWhatItLacks) {
  loaded_library libc("libc.so.6");
  decltype(&::strlen) length = nullptr;
  libc.find("strlen", &length);
  ASSERT_TRUE(libc.ok()) << libc.why();
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);

  // This lookup fails after a good one on the same object, which shows that a single missing
  // function is enough to turn ok() false.
  int (*none)() = nullptr;
  libc.find("labdesk_no_such_function", &none);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(libc.ok());
  EXPECT_EQ(libc.why(), "libc.so.6: no labdesk_no_such_function");
}

TEST(LoadedLibrary, OneThatIsNotThereIsSaidInOneLine) {
  loaded_library missing("liblabdesk-none.so.0");
  int (*f)() = nullptr;
  // Nothing was loaded, so the lookup gives null and leaves the loader's own message in why().
  missing.find("f", &f);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(missing.why().find("liblabdesk-none.so.0"), std::string::npos);
  EXPECT_EQ(missing.why().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace labdesk
