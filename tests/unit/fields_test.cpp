// SPDX-License-Identifier: MIT
// The field of a line cut in one pass (separatedField) against the fields of a plain split, on
// lines of every length around the words it reads at once: separators first, last, side by
// side, at the edges of those words and in the bytes that the last word reads again.
#include "collation/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zumedo {
namespace {

// Field n (1-based) of the line split at every separator; empty when the line has fewer.
std::string splitField(const std::string& line, char separator, std::uint32_t n) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == separator)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return n <= fields.size() ? fields[n - 1] : std::string();
}

void expectFieldsOf(const std::string& line, char separator) {
  for (std::uint32_t n = 1; n <= 8; ++n) {
    const std::string_view field = separatedField(line, separator, n);
    ASSERT_EQ(std::string(field), splitField(line, separator, n))
        << "field " << n << " of '" << line << "' (" << line.size() << " bytes)";
    if (!field.empty()) {
      // A view into the line itself, as the keys need it.
      ASSERT_GE(field.data(), line.data());
      ASSERT_LE(field.data() + field.size(), line.data() + line.size());
    }
  }
}

TEST(SeparatedField, FixedLines) {
  const std::vector<std::string> lines = {
      "",
      "\t",
      "\t\t",
      "kato",
      "kato\thundo",
      "1234567\tkato\t4",            // the first separator the last byte of the first word
      "12345678\tkato\t4",           // the first separator the first byte of the second word
      "1\tkato\t4",                  // the line of eight bytes: one word, read once
      "123456789012345\t",           // the separator the last byte of a line of 16
      "\t123456789012345",           // the first byte
      "1234567890123456",            // no separator in two words
      "12\t\t\tĉevalo\t\t5\t",       // empty fields side by side, a byte beyond ASCII
      "a\tb\tc\td\te\tf\tg\th\ti",   // more fields than the test asks for
      "unu\tdu\ttri\tkvar\tkvin\t",  // the end in the bytes the last word reads again
  };
  for (const std::string& line : lines) expectFieldsOf(line, '\t');
  expectFieldsOf("a,b;c,d", ',');
  expectFieldsOf("a,b;c,d", ';');
}

TEST(SeparatedField, RandomLinesOfEveryLength) {
  std::mt19937 random(34);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (int round = 0; round < 200; ++round) {
      std::string line(size, 'x');
      // One byte in three a separator, so that words hold none, one or several.
      for (char& c : line) c = random() % 3 == 0 ? '\t' : static_cast<char>('a' + random() % 26);
      expectFieldsOf(line, '\t');
    }
  }
}

}  // namespace
}  // namespace zumedo
