// The order of the account list after a click on a column header. Every
// column sorts all rows, whatever the mode (in alias mode column 1 is the
// mapped-to address):
// - columns 0 to 3 (name, full name, home, group) compare as text: letters
//   without regard to case first, then lower case before upper case, then
//   the bytes;
// - columns 4, 5, 6, 8, 9 (mail control, SMTP-AUTH, APOP, POP3 off, IMAP4
//   off) compare as signed numbers, column 7 (the mailbox limit) as an
//   unsigned 64-bit number.
//
// The order is that of the list's exchange sort (n passes, neighbours
// exchanged when out of order): ascending sorts and descending text sorts
// keep equal rows in their order; a descending number sort exchanges equal
// neighbours too, which shuffles equal rows in a way that depends on the
// whole column. SortOrder gives exactly that order in O(n log n): each
// pass carries the first of the smallest remaining values to the end, so
// the rows of one value come out as a queue that turns once per pass
// while the smaller values are carried out, and new rows of that value
// join it at its end when the smaller rows before them are gone.
#pragma once

#include <cstddef>
#include <vector>

#include "manager/view_row.h"

namespace orvel::manager {

inline constexpr int kSortColumns = 10;

// -1, 0 or 1: row a against row b by the column (0 to 9).
int CompareRows(const ViewRow& a, const ViewRow& b, int column);

// The positions of `rows` in their sorted order.
std::vector<std::size_t> SortOrder(const std::vector<ViewRow>& rows, int column, bool ascending);

}  // namespace orvel::manager
