#pragma once
// Compact JSON text appended to one growing buffer: no white space at all, members in the
// order they are written, integers in plain decimal and every floating value in its
// shortest round-trip digits, laid out in positional form for zero and for magnitudes from
// 1e-6 up to (not including) 1e21 and in exponent form otherwise. A value that is not
// finite cannot be written: it raises the Failure that ends the whole encoding. Parts of a
// document may be encoded apart, each by a writer of its own, and the place of each text in
// the whole marked, for the texts to be printed there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/text_buffer.h"

namespace results_reader {

// The place of the JSON text of a value encoded apart: nothing of it is written, and the
// offset in the text where it goes is told through `at`.
struct JsonPlace {
  std::size_t* at = nullptr;
};

class JsonWriter {
public:
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // Writes the member name; the next value written is that member's. Names are the
  // records' keys, literal ASCII words that need no escape, so they are copied as they are.
  template <std::size_t N>
  void key(const char (&name)[N]) {
    char* at = room(N + 2);
    *at++ = '"';
    std::memcpy(at, name, N - 1);
    at += N - 1;
    *at++ = '"';
    *at++ = ':';
    wrote(at, false);
  }

  void null() { wrote(std::copy_n("null", 4, room(4)), true); }
  void value(std::int64_t number);
  void value(double number);
  void value(std::string_view text);
  void value(JsonPlace place);

  // Writes any value the records hold: a record by its own toJson, an absent optional as
  // null, a list as an array of its elements, and the scalars above.
  template <class T>
  void write(const T& item);

  template <std::size_t N, class T>
  void member(const char (&name)[N], const T& item) {
    key(name);
    write(item);
  }

  // The text written so far, valid while the writer lives and writes nothing more.
  std::string_view text() const { return text_.view(); }
  // The text written, handed over without a copy; the writer is done with then.
  TextBuffer take() && { return std::move(text_); }

private:
  // Room for `bytes` more bytes after the comma a value may need; returns where to write.
  // Every write goes through a pointer into room taken beforehand, so no byte is checked
  // on its own.
  char* room(std::size_t bytes) {
    text_.reserve(bytes + 1);
    char* at = text_.end();
    if (needsComma_) *at++ = ',';
    return at;
  }
  void wrote(char* end, bool completesValue) {
    text_.setSize(static_cast<std::size_t>(end - text_.data()));
    needsComma_ = completesValue;
  }
  void open(char bracket) {
    char* at = room(1);
    *at++ = bracket;
    wrote(at, false);
  }
  void close(char bracket) {
    needsComma_ = false;
    char* at = room(1);
    *at++ = bracket;
    wrote(at, true);
  }

  TextBuffer text_;
  bool needsComma_ = false;
};

namespace json_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
}  // namespace json_detail

template <class T>
void JsonWriter::write(const T& item) {
  if constexpr (requires { item.toJson(*this); }) {
    item.toJson(*this);
  } else if constexpr (json_detail::IsOptional<T>::value) {
    if (item) {
      write(*item);
    } else {
      null();
    }
  } else if constexpr (json_detail::IsVector<T>::value) {
    beginArray();
    for (const auto& element : item) write(element);
    endArray();
  } else {
    value(item);
  }
}

// The JSON text of one record (or any value `JsonWriter::write` takes) as a whole.
template <class T>
TextBuffer encodeJson(const T& item) {
  JsonWriter writer;
  writer.write(item);
  return std::move(writer).take();
}

}  // namespace results_reader
