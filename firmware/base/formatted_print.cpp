// printf for the console: the conversions the firmware's texts use (d i u x X c s
// and %%, with flags - 0 + space, a width and the h/l length modifiers) with their
// standard meaning. It keeps no state and allocates nothing, so the break handler
// can print while the main loop is inside a text; its frame is a few dozen bytes.
#include <cstdarg>
#include <cstdint>

#include "base/console_output.hpp"

namespace {

struct Directive {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  uint32_t width = 0;
};

// fputc never looks at its stream; this tag only stands for the console, so the
// C library's stdout (and the RAM it occupies) is never linked in.
char console_stream_tag;

int emit(char c) {
  fputc(static_cast<unsigned char>(c), reinterpret_cast<FILE*>(&console_stream_tag));
  return 1;
}

int pad(char c, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) emit(c);
  return static_cast<int>(count);
}

// Digits of value in base, least significant first; returns their number.
uint32_t to_digits(uint32_t value, uint32_t base, bool upper, char* out) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  uint32_t n = 0;
  do {
    out[n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  return n;
}

int print_number(const Directive& directive, uint32_t magnitude, char sign, uint32_t base, bool upper) {
  char digits[10];
  const uint32_t count = to_digits(magnitude, base, upper, digits);
  const uint32_t length = count + (sign != 0 ? 1 : 0);
  const uint32_t fill = directive.width > length ? directive.width - length : 0;
  int written = 0;
  if (!directive.left && !directive.zero) written += pad(' ', fill);
  if (sign != 0) written += emit(sign);
  if (!directive.left && directive.zero) written += pad('0', fill);
  for (uint32_t n = count; n > 0; --n) written += emit(digits[n - 1]);
  if (directive.left) written += pad(' ', fill);
  return written;
}

int print_text(const Directive& directive, const char* text, uint32_t length) {
  const uint32_t fill = directive.width > length ? directive.width - length : 0;
  int written = 0;
  if (!directive.left) written += pad(' ', fill);
  for (uint32_t n = 0; n < length; ++n) written += emit(text[n]);
  if (directive.left) written += pad(' ', fill);
  return written;
}

int32_t narrow_signed(int value, uint32_t halvings) {
  if (halvings == 1) return static_cast<int16_t>(value);
  if (halvings >= 2) return static_cast<int8_t>(value);
  return value;
}

uint32_t narrow_unsigned(unsigned value, uint32_t halvings) {
  if (halvings == 1) return static_cast<uint16_t>(value);
  if (halvings >= 2) return static_cast<uint8_t>(value);
  return value;
}

int format(const char* f, va_list args) {
  int written = 0;
  while (*f != '\0') {
    if (*f != '%') {
      written += emit(*f++);
      continue;
    }
    ++f;
    Directive directive;
    for (;; ++f) {
      if (*f == '-') directive.left = true;
      else if (*f == '0') directive.zero = true;
      else if (*f == '+') directive.plus = true;
      else if (*f == ' ') directive.space = true;
      else break;
    }
    while (*f >= '0' && *f <= '9') directive.width = directive.width * 10 + static_cast<uint32_t>(*f++ - '0');
    // int and long are both 32 bits on the target; h and hh narrow the argument.
    uint32_t halvings = 0;
    for (; *f == 'h' || *f == 'l'; ++f) {
      if (*f == 'h') ++halvings;
    }

    switch (*f) {
      case 'd':
      case 'i': {
        const int32_t value = narrow_signed(va_arg(args, int), halvings);
        const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        const char sign = value < 0 ? '-' : directive.plus ? '+' : directive.space ? ' ' : 0;
        written += print_number(directive, magnitude, sign, 10, false);
        break;
      }
      case 'u':
        written += print_number(directive, narrow_unsigned(va_arg(args, unsigned), halvings), 0, 10, false);
        break;
      case 'x':
      case 'X':
        written += print_number(directive, narrow_unsigned(va_arg(args, unsigned), halvings), 0, 16, *f == 'X');
        break;
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        written += print_text(directive, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        uint32_t length = 0;
        while (text[length] != '\0') ++length;
        written += print_text(directive, text, length);
        break;
      }
      case '%':
        written += emit('%');
        break;
      case '\0':
        return written;
      default:  // unknown conversion: shown as written
        written += emit('%');
        written += emit(*f);
        break;
    }
    ++f;
  }
  return written;
}

}  // namespace

extern "C" int printf(const char* format_text, ...) {
  va_list args;
  va_start(args, format_text);
  const int written = format(format_text, args);
  va_end(args);
  return written;
}
