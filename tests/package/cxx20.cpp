// Built into a C++20 project beside main.cpp: the package leaves the language standard to
// the project that uses it.
#include <sound/Ton.h>

static_assert(__cplusplus >= 202002L,
              "the package replaced the project's C++20 by an older standard");
