#include "selvid/ExportedLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace selvid {
namespace {

struct Row {
  int value;
};

TEST(ExportedLists, ManyAppendsKeepOrderAndTheTerminatingNull) {
  static Row** list = nullptr;
  constexpr int kRows = 100000;
  std::set<Row**> arrays;
  for (int i = 0; i < kRows; ++i) {
    Row* row = AppendNewEntry(list);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(0, row->value);  // zero-filled
    row->value = i;
    ASSERT_EQ(row, list[i]);
    ASSERT_EQ(nullptr, list[i + 1]);
    arrays.insert(list);
  }
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(i, list[i]->value);
  // The array is reallocated only when its room runs out, which doubles each time; an array
  // reallocated for every entry moves far more often, as the entries allocated between two
  // appends stand in its way.
  EXPECT_LE(arrays.size(), 20u);
}

TEST(ExportedLists, AListTheLibraryDidNotMakeIsCountedOnce) {
  static Row** list = nullptr;
  ASSERT_NE(nullptr, AppendNewEntry(list));
  ASSERT_NE(nullptr, AppendNewEntry(list));
  std::free(list[0]);
  std::free(list[1]);
  std::free(list);
  // The variable now holds an array of three entries made elsewhere (allocated with malloc,
  // as the library's own arrays are).
  Row** foreign = static_cast<Row**>(std::malloc(4 * sizeof(Row*)));
  Row rows[3] = {{7}, {8}, {9}};
  for (int i = 0; i < 3; ++i) foreign[i] = &rows[i];
  foreign[3] = nullptr;
  list = foreign;
  Row* appended = AppendNewEntry(list);
  ASSERT_NE(nullptr, appended);
  EXPECT_EQ(7, list[0]->value);
  EXPECT_EQ(9, list[2]->value);
  EXPECT_EQ(appended, list[3]);
  EXPECT_EQ(nullptr, list[4]);
  std::free(appended);
  std::free(list);
  list = nullptr;  // and a list started over
  Row* first = AppendNewEntry(list);
  EXPECT_EQ(first, list[0]);
  EXPECT_EQ(nullptr, list[1]);
}

}  // namespace
}  // namespace selvid
