#pragma once
// JSON for every message and file of the core: a value tree whose objects keep their keys in byte
// order, a compact and an indented writer, a reader with exact error texts and positions, and a
// declarative description of records and tagged messages, so that each format is a short table.
//
// Reading a tagged message from text holds its members first and matches the variant's fields
// afterwards: errors of that second step carry no position. Records read from text are matched
// while the text is walked, so their errors carry one. Reading from a value never gives positions.
//
// A record is described once, beside its reader and writer:
//   template <> struct basis::json::Codec<Datei> : json::RecordCodec<Datei> {
//     static constexpr auto form = json::record<Datei>(
//         "Datei", json::field("version", &Datei::version), json::field("peers", &Datei::peers));
//   };
//   std::string text = json::to_indented(datei);
//   json::Result<Datei> d = json::from_text<Datei>(text);  // d.error().message() has the position

#include <boost/container/small_vector.hpp>
#include <boost/system/result.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace basis::json {

// ---------------------------------------------------------------------------------------------
// Errors

struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  // Two arguments always: a text alone must not turn into an error where a value is meant.
  Error() = default;
  Error(std::string t, std::optional<Position> p) noexcept : text(std::move(t)), position(p) {}
  std::string text;
  std::optional<Position> position;
  // "{text} at line {L} column {C}" when positioned, else the text alone.
  std::string message() const;
  friend bool operator==(const Error&, const Error&) = default;
};

[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

template <class T = void>
using Result = boost::system::result<T, Error>;

// ---------------------------------------------------------------------------------------------
// Values

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;
  // Non-negative integers are held as unsigned, negative ones as signed; floats stay floats.
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  Value() noexcept : data_(nullptr) {}
  Value(std::nullptr_t) noexcept : data_(nullptr) {}
  Value(bool b) noexcept : data_(b) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I i)
  noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        data_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) noexcept : data_(d) {}
  Value(std::string s) noexcept : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) noexcept : data_(std::move(a)) {}
  Value(Object o) noexcept : data_(std::move(o)) {}

  const Data& data() const noexcept { return data_; }

  bool is_null() const noexcept { return std::holds_alternative<std::nullptr_t>(data_); }
  const bool* as_bool() const noexcept { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_unsigned() const noexcept { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_negative() const noexcept { return std::get_if<std::int64_t>(&data_); }
  const double* as_float() const noexcept { return std::get_if<double>(&data_); }
  const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
  const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
  Array* as_array() noexcept { return std::get_if<Array>(&data_); }
  const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
  Object* as_object() noexcept { return std::get_if<Object>(&data_); }
  // The member under key, or nullptr when this is no object or has no such member.
  const Value* find(std::string_view key) const noexcept;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Data data_;
};

// Writing and reading whole values.
void write_compact(const Value& v, std::string& out);  // appends
std::string to_compact(const Value& v);
std::string to_indented(const Value& v);
Result<Value> parse(std::string_view text);

// The 64-bit float form: shortest round trip, positional for -5 <= E <= 15, else exponent form;
// null for NaN and the infinities.
void write_float(double d, std::string& out);
std::string float_text(double d);
// A JSON string literal with the escapes of the wire format.
void write_string(std::string_view s, std::string& out);

// ---------------------------------------------------------------------------------------------
// Writers: the same calls build compact text, indented text or a value.

class TextWriter {
 public:
  explicit TextWriter(std::string& out, bool indented = false) noexcept : out_(out), indented_(indented) {}
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void null();
  void boolean(bool b);
  void unsigned_integer(std::uint64_t u);
  void signed_integer(std::int64_t i);
  void floating(double d);
  void string(std::string_view s);
  void value(const Value& v);

 private:
  void before_value();
  void newline();
  std::string& out_;
  bool indented_;
  bool first_ = true;
  bool after_key_ = false;
  std::size_t depth_ = 0;
};

class ValueWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void null();
  void boolean(bool b);
  void unsigned_integer(std::uint64_t u);
  void signed_integer(std::int64_t i);
  void floating(double d);
  void string(std::string_view s);
  void value(const Value& v);
  Value take() { return std::move(root_); }

 private:
  Value* place(Value v);
  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
};

// ---------------------------------------------------------------------------------------------
// Readers: a pull interface over text (with positions) or over a value (without). The form
// templates below drive either one.

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

struct Number {
  enum class Form : std::uint8_t { unsigned_integer, negative_integer, big_integer, floating };
  Form form = Form::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;             // also the value of an integer beyond 64 bits
  std::string_view digits;  // the text of an integer beyond 64 bits
};

class TextReader {
 public:
  static constexpr std::size_t max_depth = 128;
  using Mark = std::string_view;  // the text of a value that was skipped, to be read later

  explicit TextReader(std::string_view text, bool positioned = true) noexcept : text_(text), positioned_(positioned) {}

  Result<Kind> peek();
  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  // A view into the text, or into scratch when the string holds escapes.
  Result<std::string_view> read_string(std::string& scratch);
  Result<void> begin_array();
  Result<bool> next_element();  // false once the closing bracket is consumed
  Result<void> begin_object();
  Result<bool> next_key(std::string_view& key, std::string& scratch);  // false at the closing brace
  Result<void> skip();
  Result<Value> read_value();
  Result<Mark> mark();
  static TextReader replay(Mark m) noexcept { return TextReader(m, false); }
  Result<void> finish();  // nothing but whitespace may follow
  // An error at the byte last consumed (when positioned).
  Error error(std::string text) const;

 private:
  Error error_at(std::size_t consumed, std::string text) const;
  Result<void> before_value();
  Result<void> enter(std::size_t at);
  Result<void> scan_string(std::string* out, std::string_view* view);
  Result<Number> scan_number(bool value_wanted);
  Result<void> literal(std::string_view rest);
  void skip_ws() noexcept;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool positioned_;
  bool colon_pending_ = false;
  std::size_t prepared_ = static_cast<std::size_t>(-1);  // where whitespace and colon were last passed
  std::array<std::uint64_t, 3> first_{};                 // per depth: no element or member read yet
};

class ValueReader {
 public:
  using Mark = const Value*;

  explicit ValueReader(const Value& v) noexcept : current_(&v) {}

  Result<Kind> peek();
  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  Result<std::string_view> read_string(std::string& scratch);
  Result<void> begin_array();
  Result<bool> next_element();
  Result<void> begin_object();
  Result<bool> next_key(std::string_view& key, std::string& scratch);
  Result<void> skip();
  Result<Value> read_value();
  Result<Mark> mark();
  static ValueReader replay(Mark m) noexcept { return ValueReader(*m); }
  Result<void> finish() { return {}; }
  Error error(std::string text) const { return Error{std::move(text), std::nullopt}; }

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
    Value::Object::const_iterator it;
  };
  const Value* take();
  const Value* current_;
  std::vector<Frame> frames_;
};

// ---------------------------------------------------------------------------------------------
// Error texts shared by the forms.

std::string found_text(const Number& n);
std::string found_string(std::string_view s);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view got, const std::string_view* names, std::size_t count);
// "N elements in sequence" / "1 element in sequence"; "... with N elements" / "with 1 element".
std::string elements_in_sequence(std::size_t n);
std::string with_elements(std::string_view what, std::size_t n);

// Reads what stands at the reader's place only to name it in an invalid-type text.
template <class R>
Result<std::string> describe(R& r) {
  auto kind = r.peek();
  if (!kind) return kind.error();
  switch (*kind) {
    case Kind::null: {
      if (auto e = r.read_null(); !e) return e.error();
      return std::string("null");
    }
    case Kind::boolean: {
      auto b = r.read_bool();
      if (!b) return b.error();
      return std::string(*b ? "boolean `true`" : "boolean `false`");
    }
    case Kind::number: {
      auto n = r.read_number();
      if (!n) return n.error();
      return found_text(*n);
    }
    case Kind::string: {
      std::string scratch;
      auto s = r.read_string(scratch);
      if (!s) return s.error();
      return found_string(*s);
    }
    case Kind::array:
      if (auto e = r.begin_array(); !e) return e.error();
      return std::string("sequence");
    case Kind::object:
      if (auto e = r.begin_object(); !e) return e.error();
      return std::string("map");
  }
  return std::string();
}

template <class R>
Result<void> refuse_type(R& r, std::string_view expected) {
  auto found = describe(r);
  if (!found) return found.error();
  return r.error(invalid_type(*found, expected));
}

// ---------------------------------------------------------------------------------------------
// Codecs: how one C++ type is written and read. Each provides
//   template <class W> static void write(W&, const T&);
//   template <class R> static Result<void> read(R&, T&);
//   static bool is_default(const T&);   (for fields that are left out when they hold the default)

template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
  template <class W>
  static void write(W& w, const std::string& s) {
    w.string(s);
  }
  template <class R>
  static Result<void> read(R& r, std::string& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::string) return refuse_type(r, "a string");
    std::string scratch;
    auto s = r.read_string(scratch);
    if (!s) return s.error();
    if (s->data() == scratch.data()) {
      out = std::move(scratch);
    } else {
      out.assign(s->data(), s->size());
    }
    return {};
  }
  static bool is_default(const std::string& s) { return s.empty(); }
};

template <>
struct Codec<bool> {
  template <class W>
  static void write(W& w, bool b) {
    w.boolean(b);
  }
  template <class R>
  static Result<void> read(R& r, bool& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::boolean) return refuse_type(r, "a boolean");
    auto b = r.read_bool();
    if (!b) return b.error();
    out = *b;
    return {};
  }
  static bool is_default(bool b) { return !b; }
};

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  template <class W>
  static void write(W& w, I i) {
    if constexpr (std::is_signed_v<I>) {
      w.signed_integer(i);
    } else {
      w.unsigned_integer(i);
    }
  }
  template <class R>
  static Result<void> read(R& r, I& out) {
    constexpr std::string_view name = integer_name<I>();
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::number) return refuse_type(r, name);
    auto n = r.read_number();
    if (!n) return n.error();
    switch (n->form) {
      case Number::Form::floating: return r.error(invalid_type(found_text(*n), name));
      case Number::Form::big_integer: return r.error(invalid_value(found_text(*n), name));
      case Number::Form::unsigned_integer:
        if (n->u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
          return r.error(invalid_value(found_text(*n), name));
        out = static_cast<I>(n->u);
        return {};
      case Number::Form::negative_integer:
        if constexpr (std::is_signed_v<I>) {
          if (n->i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
            out = static_cast<I>(n->i);
            return {};
          }
        }
        return r.error(invalid_value(found_text(*n), name));
    }
    return {};
  }
  static bool is_default(I i) { return i == 0; }
};

template <>
struct Codec<double> {
  template <class W>
  static void write(W& w, double d) {
    w.floating(d);
  }
  template <class R>
  static Result<void> read(R& r, double& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::number) return refuse_type(r, "f64");
    auto n = r.read_number();
    if (!n) return n.error();
    switch (n->form) {
      case Number::Form::unsigned_integer: out = static_cast<double>(n->u); break;
      case Number::Form::negative_integer: out = static_cast<double>(n->i); break;
      default: out = n->f; break;
    }
    return {};
  }
  static bool is_default(double d) { return d == 0; }
};

template <>
struct Codec<Value> {
  template <class W>
  static void write(W& w, const Value& v) {
    w.value(v);
  }
  template <class R>
  static Result<void> read(R& r, Value& out) {
    auto v = r.read_value();
    if (!v) return v.error();
    out = std::move(*v);
    return {};
  }
  static bool is_default(const Value& v) { return v.is_null(); }
};

// Absent is null on the wire; null and a missing member read as absent.
template <class T>
struct Codec<std::optional<T>> {
  template <class W>
  static void write(W& w, const std::optional<T>& o) {
    if (o) {
      Codec<T>::write(w, *o);
    } else {
      w.null();
    }
  }
  template <class R>
  static Result<void> read(R& r, std::optional<T>& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind == Kind::null) {
      out.reset();
      return r.read_null();
    }
    T v{};
    if (auto e = Codec<T>::read(r, v); !e) return e;
    out = std::move(v);
    return {};
  }
  static bool is_default(const std::optional<T>& o) { return !o.has_value(); }
};

// A list (byte vectors included): an array of its elements.
template <class T>
struct Codec<std::vector<T>> {
  template <class W>
  static void write(W& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  template <class R>
  static Result<void> read(R& r, std::vector<T>& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::array) return refuse_type(r, "a sequence");
    if (auto e = r.begin_array(); !e) return e;
    out.clear();
    for (;;) {
      auto more = r.next_element();
      if (!more) return more.error();
      if (!*more) return {};
      T v{};
      if (auto e = Codec<T>::read(r, v); !e) return e;
      out.push_back(std::move(v));
    }
  }
  static bool is_default(const std::vector<T>& v) { return v.empty(); }
};

// A fixed pair of texts: an array of exactly two strings.
template <>
struct Codec<std::array<std::string, 2>> {
  template <class W>
  static void write(W& w, const std::array<std::string, 2>& a) {
    w.begin_array();
    w.string(a[0]);
    w.string(a[1]);
    w.end_array();
  }
  template <class R>
  static Result<void> read(R& r, std::array<std::string, 2>& out) {
    static constexpr std::string_view expected = "an array of length 2";
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::array) return refuse_type(r, expected);
    if (auto e = r.begin_array(); !e) return e;
    for (std::size_t i = 0; i < 2; ++i) {
      auto more = r.next_element();
      if (!more) return more.error();
      if (!*more) return r.error(invalid_length(i, expected));
      if (auto e = Codec<std::string>::read(r, out[i]); !e) return e;
    }
    std::size_t n = 2;
    for (;;) {
      auto more = r.next_element();
      if (!more) return more.error();
      if (!*more) break;
      if (auto e = r.skip(); !e) return e;
      ++n;
    }
    if (n != 2) return r.error(invalid_length(n, elements_in_sequence(2)));
    return {};
  }
  static bool is_default(const std::array<std::string, 2>& a) { return a[0].empty() && a[1].empty(); }
};

// A map from text keys: an object with its keys in byte order; a later key replaces an earlier one.
template <class T, class Less>
struct Codec<std::map<std::string, T, Less>> {
  using Map = std::map<std::string, T, Less>;
  template <class W>
  static void write(W& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<T>::write(w, v);
    }
    w.end_object();
  }
  template <class R>
  static Result<void> read(R& r, Map& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::object) return refuse_type(r, "a map");
    if (auto e = r.begin_object(); !e) return e;
    out.clear();
    std::string scratch;
    for (;;) {
      std::string_view key;
      auto more = r.next_key(key, scratch);
      if (!more) return more.error();
      if (!*more) return {};
      std::string k(key);
      T v{};
      if (auto e = Codec<T>::read(r, v); !e) return e;
      out.insert_or_assign(std::move(k), std::move(v));
    }
  }
  static bool is_default(const Map& m) { return m.empty(); }
};

// A unit enumeration: written as its wire word; read from the word, or from an object with that
// word as its single key holding null or an empty object. Derive Codec<E> from UnitEnum<E> and give
//   static constexpr std::array<std::string_view, N> words;      (in enumerator order, from 0)
//   static constexpr std::string_view expecting;                 (for a value of the wrong kind)
template <class E>
struct UnitEnum {
  template <class W>
  static void write(W& w, E e) {
    const auto i = static_cast<std::size_t>(e);
    // A value outside the enumerators (cast from a number) is written as null, which no reader takes.
    if (i < Codec<E>::words.size()) {
      w.string(Codec<E>::words[i]);
    } else {
      w.null();
    }
  }
  template <class R>
  static Result<void> read(R& r, E& out) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    std::string scratch;
    std::string_view word;
    if (*kind == Kind::string) {
      auto s = r.read_string(scratch);
      if (!s) return s.error();
      return match(r, *s, out);
    }
    if (*kind != Kind::object) return refuse_type(r, Codec<E>::expecting);
    if (auto e = r.begin_object(); !e) return e;
    auto more = r.next_key(word, scratch);
    if (!more) return more.error();
    if (!*more) return r.error(invalid_value("map", "map with a single key"));
    std::string key(word);
    if (auto e = match(r, key, out); !e) return e;
    // The word carries no data: null or an empty object.
    auto vk = r.peek();
    if (!vk) return vk.error();
    if (*vk == Kind::null) {
      if (auto e = r.read_null(); !e) return e;
    } else if (*vk == Kind::object) {
      if (auto e = r.begin_object(); !e) return e;
      std::string_view inner;
      std::string inner_scratch;
      auto has = r.next_key(inner, inner_scratch);
      if (!has) return has.error();
      if (*has) return r.error(invalid_type("map", "unit"));
    } else {
      return refuse_type(r, "unit");
    }
    more = r.next_key(word, scratch);
    if (!more) return more.error();
    if (*more) return r.error(invalid_value("map", "map with a single key"));
    return {};
  }
  static bool is_default(E) { return false; }

 private:
  template <class R>
  static Result<void> match(R& r, std::string_view word, E& out) {
    const auto& words = Codec<E>::words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        out = static_cast<E>(i);
        return {};
      }
    }
    return r.error(unknown_variant(word, words.data(), words.size()));
  }
};

// ---------------------------------------------------------------------------------------------
// Fields, records and tagged messages

// How a field is treated beyond its type: `defaulted` – a missing member, or the end of the array
// form, gives the default (value-initialised) value; `omitted` – the writer leaves the member out
// while it holds that default (or nothing). An std::optional field is also absent when missing or null.
enum Rule : unsigned { required = 0, defaulted = 1, omitted = 2 };

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  unsigned rules;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, unsigned rules = required) {
  return Field<T, M>{key, member, rules};
}

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// The fields of one record or one variant, in declaration order (the written order).
template <class T, class... F>
struct Fields {
  std::tuple<F...> list;
  static constexpr std::size_t count = sizeof...(F);
  static_assert(count <= 64, "a field set is tracked in one 64-bit mask");

  template <class W>
  void write(W& w, const T& obj) const {
    std::apply([&](const auto&... f) { (write_one(w, obj, f), ...); }, list);
  }

  // One member of the object form. Gives false when the key names no field.
  template <class R>
  Result<bool> read_member(R& r, T& obj, std::uint64_t& seen, std::string_view key) const {
    Result<bool> res = false;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (void)((f.key == key ? (res = read_one(r, obj, seen, i, f), true) : (++i, false)) || ...);
        },
        list);
    return res;
  }

  // After the object: the first required field that was not seen, else nothing (defaults set).
  std::optional<std::string_view> finish(T& obj, std::uint64_t seen) const {
    std::optional<std::string_view> missing;
    std::size_t i = 0;
    std::apply([&](const auto&... f) { (finish_one(obj, seen, i++, f, missing), ...); }, list);
    return missing;
  }

  // The array form: next(i) gives a reader for element i, or nullptr after the last element.
  // Returns the index of the first missing element that is needed, or an error from an element.
  template <class Next>
  Result<std::optional<std::size_t>> read_sequence(T& obj, Next&& next) const {
    Result<std::optional<std::size_t>> res = std::optional<std::size_t>();
    bool ended = false;
    std::size_t i = 0;
    std::apply([&](const auto&... f) { (void)((seq_one(obj, next, ended, i, f, res) && (++i, true)) && ...); }, list);
    return res;
  }

 private:
  template <class W, class M>
  static void write_one(W& w, const T& obj, const Field<T, M>& f) {
    const M& v = obj.*(f.member);
    if ((f.rules & omitted) && Codec<M>::is_default(v)) return;
    w.key(f.key);
    Codec<M>::write(w, v);
  }

  template <class R, class M>
  static Result<bool> read_one(R& r, T& obj, std::uint64_t& seen, std::size_t i, const Field<T, M>& f) {
    if (seen & (std::uint64_t{1} << i)) return r.error(duplicate_field(f.key));
    seen |= std::uint64_t{1} << i;
    if (auto e = Codec<M>::read(r, obj.*(f.member)); !e) return e.error();
    return true;
  }

  template <class M>
  static void finish_one(T& obj, std::uint64_t seen, std::size_t i, const Field<T, M>& f,
                         std::optional<std::string_view>& missing) {
    if (seen & (std::uint64_t{1} << i)) return;
    if (is_optional_v<M> || (f.rules & defaulted)) {
      obj.*(f.member) = M{};
    } else if (!missing) {
      missing = f.key;
    }
  }

  template <class Next, class M>
  static bool seq_one(T& obj, Next& next, bool& ended, std::size_t i, const Field<T, M>& f,
                      Result<std::optional<std::size_t>>& res) {
    if (!ended) {
      auto reader = next(i);
      if (!reader) {
        res = reader.error();
        return false;
      }
      if (*reader != nullptr) {
        if (auto e = Codec<M>::read(**reader, obj.*(f.member)); !e) {
          res = e.error();
          return false;
        }
        return true;
      }
      ended = true;
    }
    if (f.rules & defaulted) {
      obj.*(f.member) = M{};
      return true;
    }
    res = std::optional<std::size_t>(i);
    return false;
  }
};

template <class T, class... F>
constexpr Fields<T, F...> fields(F... f) {
  return Fields<T, F...>{std::tuple<F...>(f...)};
}

// A record: an object of its fields (any order, unknown keys skipped), or an array of them.
template <class T, class... F>
struct Record {
  std::string_view name;
  Fields<T, F...> fields;
};

template <class T, class... F>
constexpr Record<T, F...> record(std::string_view name, F... f) {
  return Record<T, F...>{name, Fields<T, F...>{std::tuple<F...>(f...)}};
}

// Derive Codec<T> from RecordCodec<T> and give `static constexpr auto form = json::record<T>(...)`.
template <class T>
struct RecordCodec {
  template <class W>
  static void write(W& w, const T& obj) {
    w.begin_object();
    Codec<T>::form.fields.write(w, obj);
    w.end_object();
  }

  template <class R>
  static Result<void> read(R& r, T& obj) {
    const auto& form = Codec<T>::form;
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind == Kind::object) {
      if (auto e = r.begin_object(); !e) return e;
      std::uint64_t seen = 0;
      std::string scratch;
      for (;;) {
        std::string_view key;
        auto more = r.next_key(key, scratch);
        if (!more) return more.error();
        if (!*more) break;
        auto known = form.fields.read_member(r, obj, seen, key);
        if (!known) return known.error();
        if (!*known) {
          if (auto e = r.skip(); !e) return e;
        }
      }
      if (auto missing = form.fields.finish(obj, seen)) return r.error(missing_field(*missing));
      return {};
    }
    if (*kind == Kind::array) {
      if (auto e = r.begin_array(); !e) return e;
      bool closed = false;
      auto next = [&](std::size_t) -> Result<R*> {
        auto more = r.next_element();
        if (!more) return more.error();
        closed = !*more;
        return *more ? &r : nullptr;
      };
      auto short_at = form.fields.read_sequence(obj, next);
      if (!short_at) return short_at.error();
      constexpr std::size_t count = std::remove_cvref_t<decltype(form.fields)>::count;
      if (*short_at)
        return r.error(invalid_length(**short_at, with_elements("struct " + std::string(form.name), count)));
      std::size_t n = count;
      while (!closed) {
        auto more = r.next_element();
        if (!more) return more.error();
        if (!*more) break;
        if (auto e = r.skip(); !e) return e;
        ++n;
      }
      if (n != count) return r.error(invalid_length(n, elements_in_sequence(count)));
      return {};
    }
    return refuse_type(r, "struct " + std::string(form.name));
  }
  static bool is_default(const T&) { return false; }
};

// One variant of a tagged message: its tag word, its name in texts, its fields.
template <class T, class... F>
struct Variant {
  using type = T;
  std::string_view tag;
  std::string_view name;
  Fields<T, F...> fields;
};

template <class T, class... F>
constexpr Variant<T, F...> variant(std::string_view tag, std::string_view name, F... f) {
  return Variant<T, F...>{tag, name, Fields<T, F...>{std::tuple<F...>(f...)}};
}

// A tagged message M whose member `alternatives` is a std::variant of the variants' types, listed
// in the same order as the variant descriptions.
template <class M, class A, class... V>
struct Tagged {
  std::string_view tag_key;
  std::string_view name;
  A M::*alternatives;
  std::tuple<V...> variants;
  std::array<std::string_view, sizeof...(V)> tags;
};

template <class M, class A, class... V>
constexpr Tagged<M, A, V...> tagged(std::string_view tag_key, std::string_view name, A M::*alternatives, V... v) {
  static_assert(std::variant_size_v<A> == sizeof...(V));
  return Tagged<M, A, V...>{tag_key, name, alternatives, std::tuple<V...>(v...), {v.tag...}};
}

// Derive Codec<M> from TaggedCodec<M> and give `static constexpr auto form = json::tagged<M>(...)`.
template <class M>
struct TaggedCodec {
  template <class W>
  static void write(W& w, const M& msg) {
    const auto& form = Codec<M>::form;
    const auto& alt = msg.*(form.alternatives);
    w.begin_object();
    with_variant(alt.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      const auto& v = std::get<I>(form.variants);
      w.key(form.tag_key);
      w.string(v.tag);
      v.fields.write(w, std::get<I>(alt));
    });
    w.end_object();
  }

  template <class R>
  static Result<void> read(R& r, M& msg) {
    const auto& form = Codec<M>::form;
    auto kind = r.peek();
    if (!kind) return kind.error();
    std::string scratch;
    if (*kind == Kind::object) {
      if (auto e = r.begin_object(); !e) return e;
      // The members are held until the tag is known; keys with escapes keep their own copy.
      struct Held {
        std::string_view key;
        std::string own;
        bool owned;
        typename R::Mark mark;
      };
      boost::container::small_vector<Held, 12> held;
      std::optional<std::size_t> variant;
      for (;;) {
        std::string_view key;
        auto more = r.next_key(key, scratch);
        if (!more) return more.error();
        if (!*more) break;
        if (key == form.tag_key) {
          if (variant) return r.error(duplicate_field(form.tag_key));
          auto v = read_tag(r);
          if (!v) return v.error();
          variant = *v;
          continue;
        }
        Held h{key, {}, key.data() == scratch.data(), {}};
        if (h.owned) h.own = std::string(key);
        auto m = r.mark();
        if (!m) return m.error();
        h.mark = *m;
        held.push_back(std::move(h));
      }
      if (!variant) return r.error(missing_field(form.tag_key));
      Result<void> res;
      with_variant(*variant, [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& v = std::get<I>(form.variants);
        using T = typename std::remove_cvref_t<decltype(v)>::type;
        T value{};
        std::uint64_t seen = 0;
        for (const auto& h : held) {
          auto sub = R::replay(h.mark);
          auto known = v.fields.read_member(sub, value, seen, h.owned ? std::string_view(h.own) : h.key);
          if (!known) {
            res = Error{std::move(known.error().text), std::nullopt};
            return;
          }
        }
        if (auto missing = v.fields.finish(value, seen)) {
          res = Error{missing_field(*missing), std::nullopt};
          return;
        }
        (msg.*(form.alternatives)).template emplace<I>(std::move(value));
      });
      return res;
    }
    if (*kind == Kind::array) {
      if (auto e = r.begin_array(); !e) return e;
      auto more = r.next_element();
      if (!more) return more.error();
      if (!*more) return r.error(missing_field(form.tag_key));
      auto variant = read_tag(r);
      if (!variant) return variant.error();
      boost::container::small_vector<typename R::Mark, 12> rest;
      for (;;) {
        more = r.next_element();
        if (!more) return more.error();
        if (!*more) break;
        auto m = r.mark();
        if (!m) return m.error();
        rest.push_back(*m);
      }
      Result<void> res;
      with_variant(*variant, [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& v = std::get<I>(form.variants);
        using T = typename std::remove_cvref_t<decltype(v)>::type;
        constexpr std::size_t count = std::remove_cvref_t<decltype(v.fields)>::count;
        T value{};
        std::optional<R> sub;
        auto next = [&](std::size_t i) -> Result<R*> {
          if (i >= rest.size()) return nullptr;
          sub.emplace(R::replay(rest[i]));
          return &*sub;
        };
        auto short_at = v.fields.read_sequence(value, next);
        if (!short_at) {
          res = Error{std::move(short_at.error().text), std::nullopt};
          return;
        }
        if (*short_at) {
          res =
              Error{invalid_length(
                        **short_at,
                        with_elements("struct variant " + std::string(form.name) + "::" + std::string(v.name), count)),
                    std::nullopt};
          return;
        }
        if (rest.size() > count) {
          res = Error{invalid_length(rest.size(), elements_in_sequence(count)), std::nullopt};
          return;
        }
        (msg.*(form.alternatives)).template emplace<I>(std::move(value));
      });
      return res;
    }
    return refuse_type(r, "internally tagged enum " + std::string(form.name));
  }
  static bool is_default(const M&) { return false; }

 private:
  template <class R>
  static Result<std::size_t> read_tag(R& r) {
    const auto& form = Codec<M>::form;
    auto kind = r.peek();
    if (!kind) return kind.error();
    if (*kind != Kind::string) {
      auto e = refuse_type(r, "variant identifier");
      return e.error();
    }
    std::string scratch;
    auto s = r.read_string(scratch);
    if (!s) return s.error();
    for (std::size_t i = 0; i < form.tags.size(); ++i) {
      if (form.tags[i] == *s) return i;
    }
    return r.error(unknown_variant(*s, form.tags.data(), form.tags.size()));
  }

  template <class Fn>
  static void with_variant(std::size_t index, Fn&& fn) {
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Codec<M>::form.variants)>>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<n>{});
  }
};

// ---------------------------------------------------------------------------------------------
// Entry points for any type with a codec.

template <class T>
void write_compact(const T& v, std::string& out) {
  TextWriter w(out);
  Codec<T>::write(w, v);
}

template <class T>
std::string to_compact(const T& v) {
  std::string out;
  out.reserve(128);
  write_compact(v, out);
  return out;
}

template <class T>
std::string to_indented(const T& v) {
  std::string out;
  TextWriter w(out, true);
  Codec<T>::write(w, v);
  return out;
}

template <class T>
Value to_value(const T& v) {
  ValueWriter w;
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
Result<T> from_text(std::string_view text) {
  TextReader r(text);
  T v{};
  if (auto e = Codec<T>::read(r, v); !e) return e.error();
  if (auto e = r.finish(); !e) return e.error();
  return v;
}

template <class T>
Result<T> from_value(const Value& value) {
  ValueReader r(value);
  T v{};
  if (auto e = Codec<T>::read(r, v); !e) return e.error();
  return v;
}

}  // namespace basis::json
