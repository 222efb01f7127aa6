#include "manager/row_sort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>

#include "platform/text/ascii_case.h"

namespace orvel::manager {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char la = platform::AsciiLower(a[i]);
    const char lb = platform::AsciiLower(b[i]);
    if (la != lb) return static_cast<unsigned char>(la) < static_cast<unsigned char>(lb) ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Same letters: lower case first.
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return 0;
}

// A number column as an unsigned key in the column's order.
std::uint64_t NumberKey(const ViewRow& row, int column) {
  if (column == 7) return row.limit;
  std::int32_t v = 0;
  switch (column) {
    case 4:
      v = row.mail_control;
      break;
    case 5:
      v = row.smtp_auth;
      break;
    case 6:
      v = row.apop;
      break;
    case 8:
      v = row.pop3_off;
      break;
    default:
      v = row.imap4_off;
      break;
  }
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) ^ (std::uint64_t{1} << 63);
}

bool IsTextColumn(int column) { return column >= 0 && column <= 3; }

const std::string& TextOf(const ViewRow& row, int column) {
  switch (column) {
    case 0:
      return row.name;
    case 1:
      return row.full_name;
    case 2:
      return row.home;
    default:
      return row.group;
  }
}

// Counts of marked positions below a position.
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
  void Mark(std::size_t i) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }
  [[nodiscard]] std::size_t Below(std::size_t i) const {
    std::size_t sum = 0;
    for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  std::vector<std::size_t> tree_;
};

// A sequence with cutting and joining in logarithmic time (an implicit
// treap): what the turning queue of one value needs.
class Sequence {
 public:
  explicit Sequence(std::size_t capacity) { nodes_.reserve(capacity); }

  void PushBack(std::size_t value) {
    nodes_.push_back({value, static_cast<std::uint32_t>(random_()), kNone, kNone, 1});
    root_ = Merge(root_, nodes_.size() - 1);
  }
  // The first `count` items move to the end.
  void Turn(std::size_t count) {
    if (root_ == kNone || count % Size(root_) == 0) return;
    std::size_t a = kNone;
    std::size_t b = kNone;
    Split(root_, count % Size(root_), a, b);
    root_ = Merge(b, a);
  }
  [[nodiscard]] std::size_t size() const { return Size(root_); }
  void AppendTo(std::vector<std::size_t>& out) const { Walk(root_, out); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Node {
    std::size_t value;
    std::uint32_t priority;
    std::size_t left;
    std::size_t right;
    std::size_t size;
  };

  [[nodiscard]] std::size_t Size(std::size_t t) const { return t == kNone ? 0 : nodes_[t].size; }
  void Update(std::size_t t) { nodes_[t].size = 1 + Size(nodes_[t].left) + Size(nodes_[t].right); }

  std::size_t Merge(std::size_t a, std::size_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (nodes_[a].priority > nodes_[b].priority) {
      nodes_[a].right = Merge(nodes_[a].right, b);
      Update(a);
      return a;
    }
    nodes_[b].left = Merge(a, nodes_[b].left);
    Update(b);
    return b;
  }
  // The first `count` items into a, the rest into b.
  void Split(std::size_t t, std::size_t count, std::size_t& a, std::size_t& b) {
    if (t == kNone) {
      a = b = kNone;
      return;
    }
    if (Size(nodes_[t].left) < count) {
      Split(nodes_[t].right, count - Size(nodes_[t].left) - 1, nodes_[t].right, b);
      Update(t);
      a = t;
    } else {
      Split(nodes_[t].left, count, a, nodes_[t].left);
      Update(t);
      b = t;
    }
  }
  void Walk(std::size_t t, std::vector<std::size_t>& out) const {
    if (t == kNone) return;
    Walk(nodes_[t].left, out);
    out.push_back(nodes_[t].value);
    Walk(nodes_[t].right, out);
  }

  std::vector<Node> nodes_;
  std::size_t root_ = kNone;
  std::minstd_rand random_{20061};
};

// The descending number order of the exchange sort that exchanges equal
// neighbours (see the header).
std::vector<std::size_t> DescendingNumberOrder(const std::vector<ViewRow>& rows, int column) {
  const std::size_t n = rows.size();
  std::vector<std::uint64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = NumberKey(rows[i], column);
  std::vector<std::size_t> by_value(n);
  std::iota(by_value.begin(), by_value.end(), std::size_t{0});
  std::sort(by_value.begin(), by_value.end(),
            [&](std::size_t a, std::size_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });

  Fenwick marked(n);
  std::vector<std::vector<std::size_t>> blocks;  // per value, ascending values
  std::size_t smaller = 0;                       // rows of smaller values
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first;
    while (last < n && keys[by_value[last]] == keys[by_value[first]]) ++last;
    for (std::size_t i = first; i < last; ++i) marked.Mark(by_value[i]);
    // Among the rows of this value or smaller ones, row k of this value
    // stands at q; it reaches the queue after q - k passes.
    Sequence queue(last - first);
    std::size_t joined_at = 0;
    bool started = false;
    for (std::size_t i = first; i < last;) {
      const std::size_t k = i - first;
      const std::size_t arrival = marked.Below(by_value[i]) - k;
      if (started) queue.Turn(arrival - joined_at);
      started = true;
      joined_at = arrival;
      // Rows that reach the queue at the same pass join in their order.
      while (i < last && marked.Below(by_value[i]) - (i - first) == arrival) queue.PushBack(by_value[i++]);
    }
    // The passes that carry the smaller rows out turn the queue on.
    queue.Turn(smaller - joined_at);
    std::vector<std::size_t> block;
    block.reserve(last - first);
    queue.AppendTo(block);
    std::reverse(block.begin(), block.end());
    blocks.push_back(std::move(block));
    smaller += last - first;
    first = last;
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    order.insert(order.end(), it->begin(), it->end());
  return order;
}

}  // namespace

int CompareRows(const ViewRow& a, const ViewRow& b, int column) {
  if (IsTextColumn(column)) return Sign(CompareText(TextOf(a, column), TextOf(b, column)));
  const std::uint64_t ka = NumberKey(a, column);
  const std::uint64_t kb = NumberKey(b, column);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

std::vector<std::size_t> SortOrder(const std::vector<ViewRow>& rows, int column, bool ascending) {
  if (column < 0 || column >= kSortColumns) column = 0;
  if (!ascending && !IsTextColumn(column)) return DescendingNumberOrder(rows, column);
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = CompareRows(rows[a], rows[b], column);
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

}  // namespace orvel::manager
