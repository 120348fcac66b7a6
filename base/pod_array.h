// SPDX-License-Identifier: MIT
// A growable array of plain records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "base/memory.h"

namespace zumedo {

// A growable array of plain records kept with realloc, so that a large one grows in place
// (the system remaps its pages) and only the part in use takes memory.
template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(PodArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PodArray() { std::free(data_); }

  void push_back(const T& value) {
    if (size_ == capacity_) grow(capacity_ == 0 ? 16 : capacity_ * 2);
    data_[size_++] = value;
  }
  // To `size` entries; the new ones are left as they come. The room grows at least twofold,
  // so that arrays grown a round of input at a time are copied a few times only.
  void resize(std::size_t size) {
    if (size > capacity_) grow(capacity_ == 0 || size > 2 * capacity_ ? size : 2 * capacity_);
    size_ = size;
  }
  // Room for `capacity` entries, taken at once: an array that is filled from threads at once
  // and grows by realloc remaps its pages each time, and every remap stops the other threads'
  // faults and flushes their TLBs.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }
  // To `size` entries, for an array empty until then that is filled at scattered places: on
  // pages of the common size, where a write anywhere would make a huge page whole at once.
  void resizeForScatter(std::size_t size) {
    if (size > capacity_) grow(size, false);
    size_ = size;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void grow(std::size_t capacity, bool hugePages = true) {
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(data_, capacity * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
    if (hugePages && capacity * sizeof(T) >= kHugePagesFrom)
      adviseHugePagesFor(data_, capacity * sizeof(T));
  }
  void swap(PodArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zumedo
