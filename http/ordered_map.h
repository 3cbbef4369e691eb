#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace update {

// A small map that keeps its entries in insertion order and compares keys
// exactly; a handful of entries, so a linear search is the fastest there is.
template <typename Key, typename Value>
class OrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  [[nodiscard]] bool Exists(const Key& key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  }
  // Adds the entry unless the key is present; the first value holds.
  void AddIfAbsent(const Key& key, const Value& value) {
    if (!Exists(key)) entries_.emplace_back(key, value);
  }
  void RemoveAll() { entries_.clear(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace update
