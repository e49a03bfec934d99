#pragma once
// A text field of fixed capacity, always zero-terminated.
//
// The station's settings are texts of known capacity (39, 79, 80, 120
// characters) that are read by one thread while another may rewrite them.
// Keeping them in a fixed character array means a writer can never move or
// free the storage a reader is looking at, and an over-long value is cut to
// the capacity instead of overrunning the field.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t Capacity>
class FixedText {
 public:
  static constexpr std::size_t capacity = Capacity;

  FixedText() = default;
  FixedText(std::string_view text) { assign(text); }  // NOLINT: a text converts naturally
  FixedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  // Replaces the whole text; anything beyond the capacity is cut off.
  void assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity);
    std::copy_n(text.data(), n, data_);
    data_[n] = '\0';
  }

  // Overwrites the first characters with `text`, keeping the rest of the stored
  // text behind it (a fixed-width field read without a terminator).
  void overwritePrefix(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity);
    const std::size_t old = size();
    std::copy_n(text.data(), n, data_);
    if (n > old) data_[n] = '\0';
  }

  void clear() { data_[0] = '\0'; }
  bool empty() const { return data_[0] == '\0'; }
  std::size_t size() const { return std::string_view(data_).size(); }
  const char* c_str() const { return data_; }
  std::string_view view() const { return std::string_view(data_); }
  std::string str() const { return std::string(data_); }
  operator std::string_view() const { return view(); }  // NOLINT

  bool operator==(std::string_view other) const { return view() == other; }

 private:
  char data_[Capacity + 1] = {};
};
