#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace update {

// A file's bytes mapped read-only into memory: its pages come from the
// page cache as they are touched, so a large file is read without a copy
// on the heap. Raises Error when the file cannot be opened or mapped. An
// empty file gives an empty span (systems map no zero-length view). The
// file must not change while it is mapped.
class ReadOnlyMapping {
 public:
  explicit ReadOnlyMapping(std::u16string_view path);
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ~ReadOnlyMapping();

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace update
