#pragma once
#include <gtest/gtest.h>

#include <string>

// Runs `expr` and checks that it throws a std::exception whose message is exactly `message`.
#define EXPECT_THROW_MSG(expr, message)                                        \
  do {                                                                         \
    try {                                                                      \
      (void)(expr);                                                            \
      ADD_FAILURE() << "no exception from " #expr;                             \
    } catch (const std::exception& e) {                                        \
      EXPECT_EQ(std::string(e.what()), std::string(message)) << "from " #expr; \
    }                                                                          \
  } while (0)
