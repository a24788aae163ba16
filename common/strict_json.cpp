#include "common/strict_json.hpp"

#include "common/utf.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace zorvik::json {
namespace {

// Counts nesting outside strings. The library's parser is iterative, but
// destroying and writing values recurse, so depth is bounded up front.
bool depth_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The grammar and the checks of parse_strict (the library's reader with its
// defaults, plus duplicate keys and depth) in one pass that keeps nothing but
// the keys of the objects still open.
class StrictCheck {
 public:
  explicit StrictCheck(std::string_view text) : text_(text) {}

  bool run() {
    // The library's reader skips one UTF-8 byte order mark at the start.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    skip_space();
    if (!value()) return false;
    skip_space();
    return at_ == text_.size();
  }

 private:
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }

  void skip_space() {
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  bool value() {
    if (done()) return false;
    switch (peek()) {
      case '{':
        return object();
      case '[':
        return array();
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool object() {
    if (++depth_ > kMaxDepth) return false;
    ++at_;
    skip_space();
    if (!done() && peek() == '}') {
      ++at_;
      --depth_;
      return true;
    }
    std::set<std::string> keys;
    for (;;) {
      if (done() || peek() != '"') return false;
      std::string key;
      if (!string(&key) || !keys.insert(std::move(key)).second) return false;
      skip_space();
      if (done() || peek() != ':') return false;
      ++at_;
      skip_space();
      if (!value()) return false;
      skip_space();
      if (done()) return false;
      if (peek() == '}') {
        ++at_;
        --depth_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
      skip_space();
    }
  }

  bool array() {
    if (++depth_ > kMaxDepth) return false;
    ++at_;
    skip_space();
    if (!done() && peek() == ']') {
      ++at_;
      --depth_;
      return true;
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (done()) return false;
      if (peek() == ']') {
        ++at_;
        --depth_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
      skip_space();
    }
  }

  // Four hexadecimal digits after "\u".
  bool code_unit(std::uint32_t& unit) {
    if (at_ + 4 > text_.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A string from its opening quote; its decoded text goes to `decoded`
  // when given (object keys, which are compared decoded).
  bool string(std::string* decoded) {
    ++at_;
    for (;;) {
      // The common case, plain printable ASCII, in one run.
      const std::size_t run = at_;
      while (!done()) {
        const auto c = static_cast<unsigned char>(peek());
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++at_;
      }
      if (decoded != nullptr) decoded->append(text_.substr(run, at_ - run));
      if (done()) return false;
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t length = utf::scalar_length(text_, at_);
        if (length == 0) return false;
        if (decoded != nullptr) decoded->append(text_.substr(at_, length));
        at_ += length;
        continue;
      }
      if (!escape(decoded)) return false;
    }
  }

  bool escape(std::string* decoded) {
    ++at_;  // the backslash
    if (done()) return false;
    const char e = text_[at_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (e != 'u') {
      if (decoded != nullptr) *decoded += plain;
      return true;
    }
    std::uint32_t cp = 0;
    if (!code_unit(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate must be followed by its low one.
      std::uint32_t low = 0;
      if (text_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (decoded != nullptr) append_utf8(*decoded, cp);
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (!done() && peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  bool number() {
    const std::size_t start = at_;
    if (!done() && peek() == '-') ++at_;
    if (done()) return false;
    if (peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (!done() && peek() == '.') {
      ++at_;
      if (!digits()) return false;
      integral = false;
    }
    if (!done() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (!done() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
      integral = false;
    }
    // The reader keeps integers that fit 64 bits as they are and reads every
    // other number as a double, refusing one that is not finite (1e999).
    if (integral && at_ - start <= 19) return true;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string token(text_.substr(start, at_ - start));
    return std::isfinite(strtod_l(token.c_str(), nullptr, c_locale));
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

bool is_strict(std::string_view text) {
  try {
    return StrictCheck(text).run();
  } catch (...) {
    return false;
  }
}

std::optional<Json> parse_strict(std::string_view text) {
  // The library's reader takes a NUL byte for the end of its input and would
  // accept whatever follows it; no JSON text holds one (inside a string it
  // must be written \u0000).
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!depth_within_limit(text)) return std::nullopt;
  // One set of seen keys per open object; the callback sees every key event.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

bool has_exact_keys(const Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object() || value.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](std::string_view k) { return value.contains(k); });
}

bool keys_within(const Json& value, std::initializer_list<std::string_view> allowed) {
  if (!value.is_object()) return false;
  for (const auto& [key, _] : value.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return false;
  }
  return true;
}

std::optional<std::uint64_t> as_unsigned(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::string_view> as_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

}  // namespace zorvik::json
