/*
 * Writes and reads JSON, as text and as a tree of Value. TextWriter and ValueWriter take the same
 * calls, and so do TextReader and ValueReader, so code that drives them can work on either form. A
 * reader is pulled: begin_object, then next_key and one read for its value until next_key gives
 * false, and likewise begin_array with next_element. A writer is pushed the matching begin, key,
 * value and end calls. Reading failures come back as an Error inside a Result and are passed up
 * unchanged, and the free functions at the edges (parse, to_compact, to_indented) wrap one reader
 * or writer each.
 */
#include "basis/json.hpp"

#include "basis/normierung.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace basis::json {

namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, which scan_string reports as an invalid escape.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_unsigned(std::uint64_t u, std::string& out) {
  // The longest 64-bit decimal has 20 characters, so to_chars cannot run out of room and its error
  // code needs no look.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

void append_signed(std::int64_t i, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string Error::message() const {
  if (!position) return text;
  std::string s = text;
  s += " at line ";
  append_unsigned(position->line, s);
  s += " column ";
  append_unsigned(position->column, s);
  return s;
}

// The hook Boost's result type calls, found through the namespace of Error, when value() is asked
// of a failed result. Here the error becomes a std::runtime_error carrying the same message.
void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message());
}

// Null both when this value is not an object and when the key is missing, so a caller who must
// tell the two apart checks as_object first. The pointer leads into this value and is not a copy.
const Value* Value::find(std::string_view key) const noexcept {
  const Object* o = as_object();
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Numbers and strings

void write_float(double d, std::string& out) {
  // JSON has no notation for NaN or the infinities, so they become null and do not read back as a
  // number.
  if (std::isnan(d) || std::isinf(d)) {
    out += "null";
    return;
  }
  // Zero is written apart from the rest so that its sign survives as -0.0.
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // A double needs at most 17 significant digits to round-trip, so 20 places suffice.
  char digits[20];
  std::size_t n = 0;
  // Gathers the digits without the point: 1.25e-03 gives "125" with n = 3, and the exponent -3 is
  // read below.
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exponent = 0;
  ++p;  // 'e'
  // Scientific form writes a sign for the exponent even when it is positive. from_chars does not
  // accept a plus, so the sign is stepped over by hand and applied afterwards.
  bool negative_exponent = *p == '-';
  ++p;  // sign
  std::from_chars(p, r.ptr, exponent);
  if (negative_exponent) exponent = -exponent;

  // Exponents from -5 to 15 are written out in full, the rest in scientific form: 1e15 gives
  // 1000000000000000.0 and 1e16 gives 1e+16; 1e-5 gives 0.00001 and 1e-6 gives 1e-6.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      // How many digits stand before the point. 1500 has the digits "15" and exponent 3, so whole
      // is 4 and two zeros are filled in; 12.5 has "125" and exponent 1, so the point goes after
      // two digits.
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (n <= whole) {
        out.append(digits, n);
        out.append(whole - n, '0');
        // The ".0" keeps a whole float a float: without it the text would read back as an integer.
        out += ".0";
      } else {
        out.append(digits, whole);
        out += '.';
        out.append(digits + whole, n - whole);
      }
    } else {
      out += "0.";
      // 0.0025 has the digits "25" and exponent -3, so two zeros go between the point and the
      // digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  append_unsigned(static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent), out);
}

std::string float_text(double d) {
  std::string s;
  write_float(d, s);
  return s;
}

// Escapes only quotes, backslashes and bytes below 0x20. Bytes from 0x80 up pass through as they
// are, so UTF-8 in gives the same UTF-8 out, and s is not checked for being well formed.
void write_string(std::string_view s, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Everything since the last escape is copied in one piece, then the run starts anew behind the
    // byte that is escaped here. The append after the loop brings the remaining tail.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// ---------------------------------------------------------------------------------------------
// Error texts

std::string found_text(const Number& n) {
  std::string s;
  switch (n.form) {
    case Number::Form::unsigned_integer:
      s = "integer `";
      append_unsigned(n.u, s);
      break;
    case Number::Form::negative_integer:
      s = "integer `";
      append_signed(n.i, s);
      break;
    // Too large for 64 bits: the digits are shown as they stood in the text, minus sign included.
    case Number::Form::big_integer:
      s = "integer `";
      s += n.digits;
      break;
    case Number::Form::floating:
      s = "floating point `";
      // Goes through write_float, so a whole float is reported as 3.0 and stays distinct from the
      // integer 3.
      write_float(n.f, s);
      break;
  }
  s += '`';
  return s;
}

// The text is quoted but not escaped, so quotes and line feeds inside it appear in the message as
// they are.
std::string found_string(std::string_view s) {
  std::string out = "string \"";
  out += s;
  out += '"';
  return out;
}

// found is a finished phrase, for instance from found_text: "invalid type: integer `5`, expected a
// string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string s = "invalid length ";
  append_unsigned(n, s);
  s += ", expected ";
  s += expected;
  return s;
}

std::string missing_field(std::string_view key) {
  std::string s = "missing field `";
  s += key;
  s += '`';
  return s;
}

std::string duplicate_field(std::string_view key) {
  std::string s = "duplicate field `";
  s += key;
  s += '`';
  return s;
}

// The wording follows the count: "expected `a`" for one name, "expected `a` or `b`" for two,
// "expected one of `a`, `b`, `c`" from three on. names must point at count entries.
std::string unknown_variant(std::string_view got, const std::string_view* names, std::size_t count) {
  std::string s = "unknown variant `";
  s += got;
  s += "`, expected ";
  auto quoted = [&](std::string_view w) {
    s += '`';
    s += w;
    s += '`';
  };
  if (count == 0) {
    s += "there are no variants";
  } else if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    s += " or ";
    quoted(names[1]);
  } else {
    s += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) s += ", ";
      quoted(names[i]);
    }
  }
  return s;
}

std::string elements_in_sequence(std::size_t n) {
  std::string s;
  append_unsigned(n, s);
  s += n == 1 ? " element in sequence" : " elements in sequence";
  return s;
}

std::string with_elements(std::string_view what, std::size_t n) {
  std::string s(what);
  s += " with ";
  append_unsigned(n, s);
  s += n == 1 ? " element" : " elements";
  return s;
}

// ---------------------------------------------------------------------------------------------
// Text writer

void TextWriter::newline() {
  out_ += '\n';
  // Two spaces for each open container. The end methods lower depth_ before they call this, so a
  // closing bracket lines up with the line that opened it.
  out_.append(2 * depth_, ' ');
}

// Puts the comma and line break due before the next item; every value and every key passes through
// here. A value right after its key gets neither, as the key already had them.
void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the top level there is nothing to separate or indent.
  if (depth_ == 0) return;
  if (!first_) out_ += ',';
  first_ = false;
  if (indented_) newline();
}

void TextWriter::begin_object() {
  before_value();
  out_ += '{';
  ++depth_;
  first_ = true;
}

void TextWriter::end_object() {
  --depth_;
  // An empty container has had no line break, so it closes on the same line as {} or [].
  if (!first_ && indented_) newline();
  out_ += '}';
  // One first_ serves all levels without a stack: the container just closed is itself an item of
  // the one around it, so whatever follows there needs a comma.
  first_ = false;
}

void TextWriter::begin_array() {
  before_value();
  out_ += '[';
  ++depth_;
  first_ = true;
}

void TextWriter::end_array() {
  --depth_;
  if (!first_ && indented_) newline();
  out_ += ']';
  first_ = false;
}

// A key takes the separator like any item of the object; after_key_ then lets its value follow on
// the same line without a comma. The flag is used up by the very next value, also when that opens
// a container.
void TextWriter::key(std::string_view k) {
  before_value();
  write_string(k, out_);
  out_ += indented_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void TextWriter::unsigned_integer(std::uint64_t u) {
  before_value();
  append_unsigned(u, out_);
}

void TextWriter::signed_integer(std::int64_t i) {
  before_value();
  append_signed(i, out_);
}

void TextWriter::floating(double d) {
  before_value();
  write_float(d, out_);
}

void TextWriter::string(std::string_view s) {
  before_value();
  write_string(s, out_);
}

// Walks the tree through the writer's own calls, so separators and indentation come out as if a
// caller had pushed each part. It recurses once per nesting level.
void TextWriter::value(const Value& v) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) {
          null();
        } else if constexpr (std::is_same_v<X, bool>) {
          boolean(x);
        } else if constexpr (std::is_same_v<X, std::uint64_t>) {
          unsigned_integer(x);
        } else if constexpr (std::is_same_v<X, std::int64_t>) {
          signed_integer(x);
        } else if constexpr (std::is_same_v<X, double>) {
          floating(x);
        } else if constexpr (std::is_same_v<X, std::string>) {
          string(x);
        } else if constexpr (std::is_same_v<X, Value::Array>) {
          begin_array();
          for (const auto& e : x) value(e);
          end_array();
        } else {
          // The branch left over is the object; its members are written in the order the container
          // yields them.
          begin_object();
          for (const auto& [k, e] : x) {
            key(k);
            value(e);
          }
          end_object();
        }
      },
      v.data());
}

// Appends to out and keeps what is already in it.
void write_compact(const Value& v, std::string& out) {
  TextWriter w(out);
  w.value(v);
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(v, out);
  return out;
}

std::string to_indented(const Value& v) {
  std::string out;
  TextWriter w(out, true);
  w.value(v);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Value writer

Value* ValueWriter::place(Value v) {
  // Puts a value where the writer stands: as the root when no container is open, at the end of an
  // open array, or under key_ in an open object. The address given back is what the begin methods
  // push. Those addresses stay good because an outer container receives nothing until the inner
  // one is closed, so no growing array moves an element that is still on the stack.
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Value* top = stack_.back();
  if (auto* a = top->as_array()) {
    a->push_back(std::move(v));
    return &a->back();
  }
  // Only begin_array and begin_object push, so a top that is no array is an object. A key given
  // twice keeps the later value.
  auto [it, inserted] = top->as_object()->insert_or_assign(key_, std::move(v));
  (void)inserted;
  return &it->second;
}

// The empty container is placed first and then filled where it lies, so closing it only pops the
// stack.
void ValueWriter::begin_object() { stack_.push_back(place(Value::Object{})); }
void ValueWriter::end_object() { stack_.pop_back(); }
void ValueWriter::begin_array() { stack_.push_back(place(Value::Array{})); }
void ValueWriter::end_array() { stack_.pop_back(); }
// A single key_ is enough for all levels: place uses it when the nested container is begun, before
// that container's own keys overwrite it.
void ValueWriter::key(std::string_view k) { key_.assign(k); }
void ValueWriter::null() { place(Value()); }
void ValueWriter::boolean(bool b) { place(Value(b)); }
void ValueWriter::unsigned_integer(std::uint64_t u) { place(Value(u)); }
void ValueWriter::signed_integer(std::int64_t i) { place(Value(i)); }
void ValueWriter::floating(double d) { place(Value(d)); }
void ValueWriter::string(std::string_view s) { place(Value(s)); }
// Takes a copy of the whole tree v.
void ValueWriter::value(const Value& v) { place(v); }

// ---------------------------------------------------------------------------------------------
// Text reader

Error TextReader::error_at(std::size_t consumed, std::string text) const {
  if (!positioned_) return Error{std::move(text), std::nullopt};
  std::size_t line = 1;
  std::size_t line_start = 0;
  // The character the reader stood on belongs to its line even when it is a line feed.
  for (std::size_t i = 0; i + 1 < consumed && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns count bytes, so a character outside ASCII advances the column by more than one.
  return Error{std::move(text), Position{line, consumed - line_start}};
}

Error TextReader::error(std::string text) const { return error_at(pos_, std::move(text)); }

void TextReader::skip_ws() noexcept {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

// Moves to the first byte of the next value, taking the colon that next_key left behind. prepared_
// remembers that place, so a caller may peek and then read, and the read peeks again at no cost.
Result<void> TextReader::before_value() {
  // The reader only moves forward, so an unchanged place means this was done already.
  if (pos_ == prepared_) return {};
  skip_ws();
  if (colon_pending_) {
    if (pos_ == text_.size()) return error_at(pos_, "EOF while parsing an object");
    if (text_[pos_] != ':') return error_at(pos_ + 1, "expected `:`");
    ++pos_;
    colon_pending_ = false;
    skip_ws();
  }
  prepared_ = pos_;
  return {};
}

// Judges by the first byte alone and leaves it in place; whether the rest is well formed shows
// only when the value is read. The read methods and skip start with this call, so they need no
// preparation by the caller.
Result<Kind> TextReader::peek() {
  if (auto e = before_value(); !e) return e.error();
  if (pos_ == text_.size()) return error_at(pos_, "EOF while parsing a value");
  switch (text_[pos_]) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::number;
      return error_at(pos_ + 1, "expected value");
  }
}

// Checks what follows the first letter, which the caller has consumed. "nul" ends in an EOF error
// and "nulx" in "expected ident"; in "nullx" the x is left for whatever reads next to refuse.
Result<void> TextReader::literal(std::string_view rest) {
  for (char c : rest) {
    if (pos_ == text_.size()) return error_at(pos_, "EOF while parsing a value");
    if (text_[pos_] != c) return error_at(pos_ + 1, "expected ident");
    ++pos_;
  }
  return {};
}

Result<void> TextReader::read_null() {
  auto k = peek();
  if (!k) return k.error();
  if (*k != Kind::null) return error_at(pos_ + 1, "expected ident");
  ++pos_;
  return literal("ull");
}

Result<bool> TextReader::read_bool() {
  auto k = peek();
  if (!k) return k.error();
  if (*k != Kind::boolean) return error_at(pos_ + 1, "expected ident");
  const bool value = text_[pos_] == 't';
  ++pos_;
  if (auto e = literal(value ? "rue" : "alse"); !e) return e.error();
  return value;
}

Result<Number> TextReader::read_number() { return scan_number(true); }

// Checks the number's form; its value is computed when wanted, and for a number that is only
// skipped just when its magnitude may lie beyond the float range.
Result<Number> TextReader::scan_number(bool value_wanted) {
  auto k = peek();
  if (!k) return k.error();
  if (*k != Kind::number) return error_at(pos_ + 1, "invalid number");
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ == n) return error_at(pos_, "EOF while parsing a value");
  const std::size_t int_start = pos_;
  // A leading zero must be the whole integer part: 0, 0.5 and 0e1 pass, 01 does not.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(text_[pos_])) return error_at(pos_ + 1, "invalid number");
  } else if (is_digit(text_[pos_])) {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    return error_at(pos_ + 1, "invalid number");
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  // Without a fraction this range stays empty, and the search for the first significant digit
  // further down finds nothing in it.
  std::size_t frac_start = pos_, frac_end = pos_;
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ == n) return error_at(pos_, "EOF while parsing a value");
    if (!is_digit(text_[pos_])) return error_at(pos_ + 1, "invalid number");
    frac_start = pos_;
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
    frac_end = pos_;
  }
  long long exponent = 0;
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    // An exponent makes the number a float even when its value is whole: 1e2 is floating, 100 is
    // an integer.
    is_float = true;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) {
      exp_negative = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ == n) return error_at(pos_, "EOF while parsing a value");
    if (!is_digit(text_[pos_])) return error_at(pos_ + 1, "invalid number");
    while (pos_ < n && is_digit(text_[pos_])) {
      // Stops growing at a billion so that a long row of exponent digits cannot overflow; the
      // digits are still consumed. Such an exponent is far outside the float range either way.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
  }
  const std::string_view span = text_.substr(start, pos_ - start);

  Number num;
  // Below 10^300 no number can leave the float range (a tiny one reads as zero).
  if (!value_wanted && exponent + static_cast<long long>(int_end - int_start) < 300) {
    // Only skip asks without wanting the value and it ignores the result, so neither the value nor
    // the sign is filled in.
    num.form = is_float ? Number::Form::floating : Number::Form::unsigned_integer;
    return num;
  }
  if (!is_float) {
    std::uint64_t u = 0;
    bool overflow = false;
    for (std::size_t i = int_start; i < int_end; ++i) {
      const auto d = static_cast<std::uint64_t>(text_[i] - '0');
      // Tested before multiplying, as u * 10 + d would wrap. With u = 1844674407370955161 the
      // digit 5 still fits and gives the largest 64-bit value, while 6 overflows.
      if (u > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        overflow = true;
        break;
      }
      u = u * 10 + d;
    }
    if (!overflow) {
      // -0 counts as unsigned 0, so the negative form holds only numbers below zero.
      if (!negative || u == 0) {
        num.form = Number::Form::unsigned_integer;
        num.u = u;
        return num;
      }
      if (u <= std::uint64_t{1} << 63) {
        num.form = Number::Form::negative_integer;
        // The magnitude 2^63 has no positive counterpart in int64, so the smallest value is named
        // directly and not negated.
        num.i =
            u == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(u);
        return num;
      }
    }
    // An integer beyond 64 bits keeps its text and falls through to from_chars, so num.f also
    // holds its nearest float; read_value uses that one.
    num.form = Number::Form::big_integer;
    num.digits = span;
  } else {
    num.form = Number::Form::floating;
  }
  auto r = std::from_chars(span.data(), span.data() + span.size(), num.f);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell an underflow (read as zero) from an overflow by the decimal exponent of the first
    // significant digit.
    long long first = 0;
    bool found = false;
    for (std::size_t i = int_start; i < int_end && !found; ++i) {
      if (text_[i] != '0') {
        // The decimal exponent of the first digit that is not zero: 120e400 gives 400 + 3 - 1 =
        // 402, an overflow. In the fraction loop below, 0.001e-400 gives -400 - 2 - 1 = -403, an
        // underflow.
        first = exponent + static_cast<long long>(int_end - i) - 1;
        found = true;
      }
    }
    for (std::size_t i = frac_start; i < frac_end && !found; ++i) {
      if (text_[i] != '0') {
        first = exponent - static_cast<long long>(i - frac_start) - 1;
        found = true;
      }
    }
    if (found && first >= 0) return error_at(pos_, "number out of range");
    // Too small for a float: read as zero with the sign kept.
    num.f = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return error_at(pos_, "invalid number");
  }
  return num;
}

// Reads a string from its opening quote. With out set, the content is decoded into it once an
// escape appears; view gets the content when it had none. Without either, it is only checked.
Result<void> TextReader::scan_string(std::string* out, std::string_view* view) {
  const std::size_t n = text_.size();
  ++pos_;  // opening quote
  const std::size_t start = pos_;
  // Turns true at the first escape. Until then nothing is copied, since the content equals a
  // stretch of the text.
  bool decoding = false;
  auto flush_plain = [&](std::size_t from) {
    if (out != nullptr) out->append(text_.data() + from, pos_ - from);
  };
  // The first byte not yet copied into out. Unescaped bytes are appended as one run, at the next
  // escape or at the closing quote.
  std::size_t plain = start;
  while (pos_ < n) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      if (decoding) {
        flush_plain(plain);
      } else if (view != nullptr) {
        *view = text_.substr(start, pos_ - start);
      }
      ++pos_;
      return {};
    }
    if (c < 0x20) return error_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      const auto [cp, len] = normierung::detail::zeichen_bei(text_, pos_);
      // The decoder reports a bad byte as U+FFFD of length 1. A real U+FFFD in the text takes
      // three bytes, so the length tells them apart.
      if (cp == 0xFFFD && len == 1) return error_at(pos_ + 1, "invalid unicode code point");
      pos_ += len;
      continue;
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    if (!decoding) {
      decoding = true;
      // Drops what the caller had in out; the flush below then brings everything since the opening
      // quote.
      if (out != nullptr) out->clear();
    }
    flush_plain(plain);
    ++pos_;
    if (pos_ == n) return error_at(pos_, "EOF while parsing a string");
    const char e = text_[pos_];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      // Leaves simple at 0, which leads past the short escapes to the hex digits.
      case 'u': break;
      default: return error_at(pos_ + 1, "invalid escape");
    }
    ++pos_;
    if (simple != 0) {
      if (out != nullptr) *out += simple;
      plain = pos_;
      continue;
    }
    // Reads exactly four hex digits in either case and stops at the first that is none.
    auto hex4 = [&]() -> Result<std::uint32_t> {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        if (pos_ == n) return error_at(pos_, "EOF while parsing a string");
        const int h = hex_value(text_[pos_]);
        if (h < 0) return error_at(pos_ + 1, "invalid escape");
        v = v * 16 + static_cast<std::uint32_t>(h);
        ++pos_;
      }
      return v;
    };
    auto first = hex4();
    if (!first) return first.error();
    std::uint32_t cp = *first;
    // A trailing surrogate may only come second in a pair; on its own it is no character.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at(pos_, "invalid unicode code point");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A leading surrogate must be followed at once by an escaped trailing one.
      if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (pos_ == n) return error_at(pos_, "EOF while parsing a string");
        return error_at(pos_,
                        text_[pos_] == '\\' ? "unexpected end of hex escape" : "lone leading surrogate in hex escape");
      }
      pos_ += 2;
      auto second = hex4();
      if (!second) return second.error();
      if (*second < 0xDC00 || *second > 0xDFFF) return error_at(pos_, "lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    // Surrogates are ruled out by now, so cp is a valid code point, as utf8_anhaengen demands of
    // its caller.
    if (out != nullptr) normierung::utf8_anhaengen(*out, static_cast<char32_t>(cp));
    plain = pos_;
  }
  return error_at(n, "EOF while parsing a string");
}

// The view given back points either into the text or into scratch, so the caller must leave
// scratch alone for as long as it uses the result.
Result<std::string_view> TextReader::read_string(std::string& scratch) {
  auto k = peek();
  if (!k) return k.error();
  if (*k != Kind::string) return error_at(pos_ + 1, "expected value");
  // Strings without escapes are served as a view of the text; scratch holds decoded ones.
  std::string_view view;
  scratch.clear();
  if (auto e = scan_string(&scratch, &view); !e) return e.error();
  // scan_string sets view only when there was no escape, so a null pointer means the content was
  // decoded into scratch. An empty string "" still gets a non-null view of length 0.
  if (view.data() == nullptr) return std::string_view(scratch);
  return view;
}

// Opens a level and marks it as having no item read yet. There is one bit per level: level 70 is
// bit 6 of word 1. The depth limit also bounds the recursion of skip and read_value.
Result<void> TextReader::enter(std::size_t at) {
  if (depth_ >= max_depth) return error_at(at + 1, "recursion limit exceeded");
  ++depth_;
  first_[depth_ / 64] |= std::uint64_t{1} << (depth_ % 64);
  return {};
}

Result<void> TextReader::begin_array() {
  auto k = peek();
  if (!k) return k.error();
  if (*k != Kind::array) return error_at(pos_ + 1, "expected value");
  if (auto e = enter(pos_); !e) return e;
  ++pos_;
  return {};
}

Result<void> TextReader::begin_object() {
  auto k = peek();
  if (!k) return k.error();
  if (*k != Kind::object) return error_at(pos_ + 1, "expected value");
  if (auto e = enter(pos_); !e) return e;
  ++pos_;
  return {};
}

// True means an element follows, which the caller must read or skip before asking again. False
// means the closing bracket has been consumed and the reader is back in the surrounding container.
Result<bool> TextReader::next_element() {
  if (depth_ == 0) return error("expected value");
  skip_ws();
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  std::uint64_t& word = first_[depth_ / 64];
  const bool first = (word & bit) != 0;
  // Cleared by the first call, so that each later one expects a comma or the end.
  word &= ~bit;
  if (pos_ == text_.size()) return error_at(pos_, "EOF while parsing a list");
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // The first element has no comma before it. For "[,1]" this gives true, and the read that
  // follows reports "expected value".
  if (first) return true;
  if (c != ',') return error_at(pos_ + 1, "expected `,` or `]`");
  ++pos_;
  skip_ws();
  // "[1,]" is refused here. If the text ends after the comma, the next read reports that.
  if (pos_ < text_.size() && text_[pos_] == ']') return error_at(pos_ + 1, "trailing comma");
  return true;
}

// Works like next_element for objects: true hands out a key and the caller must then read or skip
// its value. The key may point into scratch and is then good only until scratch is used again.
Result<bool> TextReader::next_key(std::string_view& key, std::string& scratch) {
  if (depth_ == 0) return error("key must be a string");
  skip_ws();
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  std::uint64_t& word = first_[depth_ / 64];
  const bool first = (word & bit) != 0;
  word &= ~bit;
  if (pos_ == text_.size()) return error_at(pos_, "EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return error_at(pos_ + 1, "expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (pos_ == text_.size()) return error_at(pos_, "EOF while parsing a value");
    c = text_[pos_];
    if (c == '}') return error_at(pos_ + 1, "trailing comma");
  }
  if (c != '"') return error_at(pos_ + 1, "key must be a string");
  auto k = read_string(scratch);
  if (!k) return k.error();
  key = *k;
  // Set only after the key is read, because read_string itself runs before_value, which would
  // otherwise demand the colon ahead of the key.
  colon_pending_ = true;
  return true;
}

// Passes over one value of any kind without building it, yet checks it as strictly as a read: bad
// escapes, invalid UTF-8, numbers out of range and too deep nesting fail here too.
Result<void> TextReader::skip() {
  auto k = peek();
  if (!k) return k.error();
  switch (*k) {
    case Kind::null: return read_null();
    case Kind::boolean: {
      auto b = read_bool();
      if (!b) return b.error();
      return {};
    }
    case Kind::number: {
      auto num = scan_number(false);
      if (!num) return num.error();
      return {};
    }
    // peek has already moved to the opening quote, where scan_string has to start.
    case Kind::string: return scan_string(nullptr, nullptr);
    case Kind::array: {
      if (auto e = begin_array(); !e) return e;
      for (;;) {
        auto more = next_element();
        if (!more) return more.error();
        if (!*more) return {};
        if (auto e = skip(); !e) return e;
      }
    }
    case Kind::object: {
      if (auto e = begin_object(); !e) return e;
      std::string scratch;
      for (;;) {
        std::string_view key;
        auto more = next_key(key, scratch);
        if (!more) return more.error();
        if (!*more) return {};
        if (auto e = skip(); !e) return e;
      }
    }
  }
  return {};
}

Result<Value> TextReader::read_value() {
  auto k = peek();
  if (!k) return k.error();
  switch (*k) {
    case Kind::null:
      if (auto e = read_null(); !e) return e.error();
      return Value();
    case Kind::boolean: {
      auto b = read_bool();
      if (!b) return b.error();
      return Value(*b);
    }
    case Kind::number: {
      auto num = read_number();
      if (!num) return num.error();
      switch (num->form) {
        case Number::Form::unsigned_integer: return Value(num->u);
        case Number::Form::negative_integer: return Value(num->i);
        default: return Value(num->f);  // beyond 64 bits: kept as its float
      }
    }
    case Kind::string: {
      std::string scratch;
      auto s = read_string(scratch);
      if (!s) return s.error();
      // The result points at scratch only when the string was decoded, and its buffer can then be
      // moved into the value. Otherwise the content is copied out of the text.
      if (s->data() == scratch.data()) return Value(std::move(scratch));
      return Value(*s);
    }
    case Kind::array: {
      if (auto e = begin_array(); !e) return e.error();
      Value::Array a;
      for (;;) {
        auto more = next_element();
        if (!more) return more.error();
        if (!*more) return Value(std::move(a));
        auto v = read_value();
        if (!v) return v.error();
        a.push_back(std::move(*v));
      }
    }
    case Kind::object: {
      if (auto e = begin_object(); !e) return e.error();
      Value::Object o;
      std::string scratch;
      for (;;) {
        std::string_view key;
        auto more = next_key(key, scratch);
        if (!more) return more.error();
        if (!*more) return Value(std::move(o));
        // The key may be a view into scratch, which the next key overwrites, so the object gets a
        // copy of its own.
        std::string key_text(key);
        auto v = read_value();
        if (!v) return v.error();
        // For a repeated key the last value counts: {"a":1,"a":2} gives a = 2.
        o.insert_or_assign(std::move(key_text), std::move(*v));
      }
    }
  }
  return Value();
}

Result<TextReader::Mark> TextReader::mark() {
  // Done before start is noted, so that the mark holds neither the colon nor the white space ahead
  // of the value.
  if (auto e = before_value(); !e) return e.error();
  const std::size_t start = pos_;
  if (auto e = skip(); !e) return e.error();
  // The value's exact text, already checked by skip, as a view that is good only while the text
  // itself lives.
  return text_.substr(start, pos_ - start);
}

// To be called after the outermost value: anything but white space behind it is an error.
Result<void> TextReader::finish() {
  skip_ws();
  if (pos_ < text_.size()) return error_at(pos_ + 1, "trailing characters");
  return {};
}

Result<Value> parse(std::string_view text) {
  TextReader r(text);
  auto v = r.read_value();
  if (!v) return v.error();
  if (auto e = r.finish(); !e) return e.error();
  return v;
}

// ---------------------------------------------------------------------------------------------
// Value reader

const Value* ValueReader::take() {
  // Hands out the current value and clears it, so each can be read once. Null means nothing is
  // due: the value was read already, or next_element or next_key has not been called for the next
  // one.
  const Value* v = current_;
  current_ = nullptr;
  return v;
}

Result<Kind> ValueReader::peek() {
  if (current_ == nullptr) return error("EOF while parsing a value");
  // The numbers are the order of the alternatives in Value's variant, with the three number types
  // at 2 to 4; a change to that order must be followed here. Unlike the reads, this leaves the
  // value in place.
  switch (current_->data().index()) {
    case 0: return Kind::null;
    case 1: return Kind::boolean;
    case 2:
    case 3:
    case 4: return Kind::number;
    case 5: return Kind::string;
    case 6: return Kind::array;
    default: return Kind::object;
  }
}

Result<void> ValueReader::read_null() {
  // The value is taken even if it is of another kind, so a failed read cannot be tried again as
  // something else; a caller who is unsure peeks first. The other reads behave alike.
  const Value* v = take();
  if (v == nullptr || !v->is_null()) return error("expected ident");
  return {};
}

Result<bool> ValueReader::read_bool() {
  const Value* v = take();
  if (v == nullptr || v->as_bool() == nullptr) return error("expected ident");
  return *v->as_bool();
}

// Gives no big_integer: a tree holds integers beyond 64 bits as floats already.
Result<Number> ValueReader::read_number() {
  const Value* v = take();
  Number n;
  if (v == nullptr) return error("invalid number");
  if (const auto* u = v->as_unsigned()) {
    n.form = Number::Form::unsigned_integer;
    n.u = *u;
  } else if (const auto* i = v->as_negative()) {
    n.form = Number::Form::negative_integer;
    n.i = *i;
  } else if (const auto* f = v->as_float()) {
    n.form = Number::Form::floating;
    n.f = *f;
  } else {
    return error("invalid number");
  }
  return n;
}

// The view points at the string inside the tree, so scratch is not needed and the result is good
// as long as the tree is unchanged.
Result<std::string_view> ValueReader::read_string(std::string&) {
  const Value* v = take();
  if (v == nullptr || v->as_string() == nullptr) return error("expected value");
  return std::string_view(*v->as_string());
}

Result<void> ValueReader::begin_array() {
  const Value* v = take();
  if (v == nullptr || v->as_array() == nullptr) return error("expected value");
  // The same limit as for text, so both readers refuse the same depth.
  if (frames_.size() >= TextReader::max_depth) return error("recursion limit exceeded");
  frames_.push_back(Frame{v, 0, {}});
  return {};
}

Result<bool> ValueReader::next_element() {
  if (frames_.empty()) return error("EOF while parsing a list");
  Frame& f = frames_.back();
  const auto& a = *f.container->as_array();
  if (f.index < a.size()) {
    // The index moves on at once, so an element the caller does not read is passed over by the
    // next call. TextReader does not allow that, and code meant for both must read or skip each
    // one.
    current_ = &a[f.index++];
    return true;
  }
  frames_.pop_back();
  return false;
}

Result<void> ValueReader::begin_object() {
  const Value* v = take();
  if (v == nullptr || v->as_object() == nullptr) return error("expected value");
  if (frames_.size() >= TextReader::max_depth) return error("recursion limit exceeded");
  frames_.push_back(Frame{v, 0, v->as_object()->begin()});
  return {};
}

Result<bool> ValueReader::next_key(std::string_view& key, std::string&) {
  if (frames_.empty()) return error("EOF while parsing an object");
  Frame& f = frames_.back();
  if (f.it != f.container->as_object()->end()) {
    key = f.it->first;
    current_ = &f.it->second;
    // Steps on only after key and value were taken from the iterator; the key is a view of the one
    // stored in the object.
    ++f.it;
    return true;
  }
  frames_.pop_back();
  return false;
}

// Drops the value with everything below it in one step, without walking it.
Result<void> ValueReader::skip() {
  if (take() == nullptr) return error("EOF while parsing a value");
  return {};
}

Result<Value> ValueReader::read_value() {
  const Value* v = take();
  if (v == nullptr) return error("EOF while parsing a value");
  // A copy of the whole subtree, independent of the tree being read.
  return *v;
}

// Remembers the place of the value in the tree, not a copy, so the tree must outlive the mark.
Result<ValueReader::Mark> ValueReader::mark() {
  const Value* v = take();
  if (v == nullptr) return error("EOF while parsing a value");
  return v;
}

}  // namespace basis::json
