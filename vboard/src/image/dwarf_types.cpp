/*
 * Walks the debug entries (DIEs) of a 32-bit ELF file and works out the sign and size of its
 * file-scope variables. read_variable_types finds the debug sections, then decodes unit after unit
 * with the attribute layouts that read_abbreviations returns, and files each DIE under its section
 * offset. Type references are followed only after that walk, since a DIE may refer to one further
 * on. Attributes carry no common length field, so each must be consumed at its exact width or
 * everything behind it is misread.
 */
#include "dwarf_types.hpp"

#include <elf.h>

#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace vb {
namespace {

constexpr unsigned kTagArray = 0x01, kTagEnum = 0x04, kTagConst = 0x26, kTagBase = 0x24, kTagTypedef = 0x16,
                   kTagVariable = 0x34, kTagVolatile = 0x35;
// kAtDeclarationRef leads from a variable's definition to its declaration, which may hold the name
// and type the definition leaves out.
constexpr unsigned kAtByteSize = 0x0b, kAtName = 0x03, kAtEncoding = 0x3e, kAtDeclarationRef = 0x47, kAtType = 0x49;
// Base types with another encoding are reported as unsigned.
constexpr unsigned kEncodingSigned = 5, kEncodingSignedChar = 6;

// A view into the file's bytes that owns nothing, so the file vector must outlive it. Null data
// means the section was not found.
struct Section {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// A little-endian cursor over one section. fixed() throws when its bytes would pass the end;
// skip() and seek() only move the position, so an overrun shows at the next fixed() or done().
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size, std::size_t at) : data_(data), size_(size), at_(at) {}
  bool done() const { return at_ >= size_; }
  std::size_t at() const { return at_; }
  void seek(std::size_t at) { at_ = at; }
  std::uint64_t fixed(unsigned bytes) {
    if (at_ + bytes > size_) throw std::runtime_error("truncated debug information");
    std::uint64_t value = 0;
    // The lowest byte comes first: 0x34 0x12 gives 0x1234.
    for (unsigned i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data_[at_ + i]) << (8 * i);
    at_ += bytes;
    return value;
  }
  // Seven bits per byte, lowest group first, while the top bit is set: 0x85 0x02 gives 5 + (2 <<
  // 7) = 261. Groups from bit 64 up are dropped but still consumed, which keeps the cursor in
  // step.
  std::uint64_t uleb() {
    std::uint64_t value = 0;
    unsigned shift = 0;
    for (;;) {
      const std::uint8_t byte = static_cast<std::uint8_t>(fixed(1));
      if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) return value;
    }
  }
  std::int64_t sleb() {
    std::int64_t value = 0;
    unsigned shift = 0;
    std::uint8_t byte;
    do {
      byte = static_cast<std::uint8_t>(fixed(1));
      if (shift < 64) value |= static_cast<std::int64_t>(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    // Bit 0x40 of the last byte is the sign and is extended upwards: the single byte 0x7E reads as
    // 126, and or-ing in -128 makes it -2.
    if (shift < 64 && (byte & 0x40)) value |= -(static_cast<std::int64_t>(1) << shift);
    return value;
  }
  const char* cstring() {
    const char* text = reinterpret_cast<const char*>(data_ + at_);
    const std::size_t length = strnlen(text, size_ - at_);
    at_ += length + 1;
    return text;
  }
  void skip(std::size_t bytes) { at_ += bytes; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_;
};

struct AttributeLayout {
  unsigned name;
  unsigned form;
  // Value held in the abbreviation itself, for form 0x21; the DIE then stores no bytes for it.
  std::int64_t implicit_const;
};
struct Abbreviation {
  unsigned tag = 0;
  bool has_children = false;
  std::vector<AttributeLayout> attributes;
};

// References are offsets from the start of .debug_info. Zero can mean none because a unit header,
// not a DIE, lies there.
struct Die {
  unsigned tag = 0;
  std::string name;
  std::uint64_t type = 0;  // section offset of the referenced DIE, 0 = none
  std::uint64_t declared_by = 0;
  unsigned encoding = 0;
  unsigned byte_size = 0;
  // True for a direct child of the unit's root DIE, which is how file scope is recognised.
  bool top_level = false;
};

// Reads one table, from `offset` to its zero code. Codes have a meaning only within their table,
// so the caller reads the table named by each unit.
std::unordered_map<std::uint64_t, Abbreviation> read_abbreviations(const Section& section, std::size_t offset) {
  std::unordered_map<std::uint64_t, Abbreviation> table;
  Reader r(section.data, section.size, offset);
  for (;;) {
    const std::uint64_t code = r.uleb();
    if (code == 0) break;
    Abbreviation abbreviation;
    abbreviation.tag = static_cast<unsigned>(r.uleb());
    abbreviation.has_children = r.fixed(1) != 0;
    for (;;) {
      // Braces make the two reads run left to right, name before form; a call with parentheses
      // would not fix that order.
      AttributeLayout attribute{static_cast<unsigned>(r.uleb()), static_cast<unsigned>(r.uleb()), 0};
      if (attribute.name == 0 && attribute.form == 0) break;
      // The constant follows its form directly, so it must be read before the next name and form
      // pair.
      if (attribute.form == 0x21) attribute.implicit_const = r.sleb();
      abbreviation.attributes.push_back(attribute);
    }
    table.emplace(code, std::move(abbreviation));
  }
  return table;
}

}  // namespace

std::map<std::string, ScalarType> read_variable_types(const std::vector<std::uint8_t>& file) {
  std::map<std::string, ScalarType> result;
  if (file.size() < sizeof(Elf32_Ehdr)) return result;
  Elf32_Ehdr header;
  // Copied out because the bytes need not be aligned for the struct. ElfImage has checked class,
  // byte order and machine before it calls this.
  std::memcpy(&header, file.data(), sizeof header);
  auto section_header = [&](unsigned index) {
    Elf32_Shdr sh;
    std::memcpy(&sh, file.data() + header.e_shoff + index * header.e_shentsize, sizeof sh);
    return sh;
  };
  if (header.e_shoff == 0 || header.e_shstrndx >= header.e_shnum) return result;
  const Elf32_Shdr names = section_header(header.e_shstrndx);
  Section info, abbrev, str, line_str;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const Elf32_Shdr sh = section_header(i);
    if (sh.sh_offset + sh.sh_size > file.size()) continue;
    const char* name = reinterpret_cast<const char*>(file.data() + names.sh_offset + sh.sh_name);
    const Section section{file.data() + sh.sh_offset, sh.sh_size};
    if (std::strcmp(name, ".debug_info") == 0) info = section;
    if (std::strcmp(name, ".debug_abbrev") == 0) abbrev = section;
    if (std::strcmp(name, ".debug_str") == 0) str = section;
    if (std::strcmp(name, ".debug_line_str") == 0) line_str = section;
  }
  // The two string sections may be missing: string_at then gives empty names. Without these two
  // nothing can be decoded.
  if (info.data == nullptr || abbrev.data == nullptr) return result;

  std::unordered_map<std::uint64_t, Die> dies;
  auto string_at = [](const Section& section, std::uint64_t offset) -> std::string {
    if (section.data == nullptr || offset >= section.size) return {};
    const char* text = reinterpret_cast<const char*>(section.data + offset);
    return std::string(text, strnlen(text, section.size - offset));
  };

  try {
    Reader r(info.data, info.size, 0);
    while (!r.done()) {
      const std::size_t unit_start = r.at();
      const std::uint64_t unit_length = r.fixed(4);
      if (unit_length == 0xFFFFFFFF) break;  // 64-bit DWARF is not produced for this target
      // The length does not count its own four bytes: a unit at 0 with length 0x20 ends at 0x24.
      const std::size_t unit_end = r.at() + unit_length;
      const unsigned version = static_cast<unsigned>(r.fixed(2));
      std::uint64_t abbrev_offset;
      unsigned address_size;
      // Version 5 puts the unit type and address size before the abbreviation offset; older
      // headers have the offset first and no unit type.
      if (version >= 5) {
        const unsigned unit_type = static_cast<unsigned>(r.fixed(1));
        address_size = static_cast<unsigned>(r.fixed(1));
        abbrev_offset = r.fixed(4);
        if (unit_type != 1) {  // only full compilation units
          r.seek(unit_end);
          continue;
        }
      } else {
        abbrev_offset = r.fixed(4);
        address_size = static_cast<unsigned>(r.fixed(1));
      }
      const auto table = read_abbreviations(abbrev, abbrev_offset);
      // 0 at the unit's root, 1 for its children. A zero code closes a list of siblings and steps
      // back up.
      int depth = 0;
      while (r.at() < unit_end) {
        // Taken before the code is read, because references point at the first byte of a DIE.
        const std::size_t die_offset = r.at();
        const std::uint64_t code = r.uleb();
        if (code == 0) {
          --depth;
          continue;
        }
        auto found = table.find(code);
        // Without its layout the DIE's length is unknown, so the walk cannot go on.
        if (found == table.end()) throw std::runtime_error("bad abbreviation");
        const Abbreviation& abbreviation = found->second;
        Die die;
        die.tag = abbreviation.tag;
        die.top_level = depth == 1;
        for (const AttributeLayout& attribute : abbreviation.attributes) {
          unsigned form = attribute.form;
          // The real form stands in the data, ahead of the value.
          if (form == 0x16) form = static_cast<unsigned>(r.uleb());  // indirect
          std::uint64_t value = 0;
          std::string text;
          bool is_reference = false;
          switch (form) {
            case 0x01:
              value = r.fixed(address_size);
              break;
            case 0x03:
              // Reading the length moves past it, so the skip then covers just the block.
              r.skip(r.fixed(2));
              break;
            case 0x04:
              r.skip(r.fixed(4));
              break;
            case 0x05:
              value = r.fixed(2);
              break;
            case 0x06:
              value = r.fixed(4);
              break;
            case 0x07:
              value = r.fixed(8);
              break;
            case 0x08:
              text = r.cstring();
              break;
            case 0x09:
            case 0x18:
              r.skip(r.uleb());
              break;
            case 0x0a:
              r.skip(r.fixed(1));
              break;
            case 0x0b:
              value = r.fixed(1);
              break;
            case 0x0c:
              value = r.fixed(1);
              break;
            case 0x0d:
              value = static_cast<std::uint64_t>(r.sleb());
              break;
            case 0x0e:
              text = string_at(str, r.fixed(4));
              break;
            case 0x0f:
              value = r.uleb();
              break;
            case 0x10:
              // This form already counts from the section start, so unit_start is taken off here
              // and added back below. A target in an earlier unit wraps below zero and wraps back.
              value = r.fixed(version <= 2 ? address_size : 4);
              is_reference = true;
              value -= unit_start;
              break;
            case 0x11:
              value = r.fixed(1);
              is_reference = true;
              break;
            case 0x12:
              value = r.fixed(2);
              is_reference = true;
              break;
            case 0x13:
              value = r.fixed(4);
              is_reference = true;
              break;
            case 0x14:
              value = r.fixed(8);
              is_reference = true;
              break;
            case 0x15:
              value = r.uleb();
              is_reference = true;
              break;
            case 0x17:
            case 0x1c:
            case 0x1d:
              value = r.fixed(4);
              break;
            case 0x19:
              // The attribute's presence is its value; no bytes are stored.
              value = 1;
              break;
            case 0x1a:
            case 0x1b:
            case 0x22:
            case 0x23:
              value = r.uleb();
              break;
            case 0x1e:
              r.skip(16);
              break;
            case 0x1f:
              text = string_at(line_str, r.fixed(4));
              break;
            case 0x20:
            case 0x24:
              r.skip(8);
              break;
            case 0x21:
              value = static_cast<std::uint64_t>(attribute.implicit_const);
              break;
            case 0x25:
            case 0x29:
              r.skip(1);
              break;
            case 0x26:
            case 0x2a:
              r.skip(2);
              break;
            case 0x27:
            case 0x2b:
              r.skip(3);
              break;
            case 0x28:
            case 0x2c:
              r.skip(4);
              break;
            default:
              // The width of an unknown form cannot be guessed, so reading stops here.
              throw std::runtime_error("unknown attribute form");
          }
          // Makes unit-relative references match the keys of `dies`: 0x30 in a unit at 0x100
          // becomes 0x130.
          if (is_reference) value += unit_start;
          if (attribute.name == kAtName) die.name = text;
          if (attribute.name == kAtType && is_reference) die.type = value;
          if (attribute.name == kAtDeclarationRef && is_reference) die.declared_by = value;
          if (attribute.name == kAtEncoding) die.encoding = static_cast<unsigned>(value);
          if (attribute.name == kAtByteSize) die.byte_size = static_cast<unsigned>(value);
        }
        // Stored only once all attributes are read, so an exception leaves no half-read DIE
        // behind.
        dies.emplace(die_offset, std::move(die));
        if (abbreviation.has_children) ++depth;
      }
      r.seek(unit_end);
    }
  } catch (const std::runtime_error&) {
    // Unreadable debug information: keep what was read; the rest reads unsigned.
  }

  // Follows the chain of types down to an integer: volatile, then a typedef, then a one-byte
  // unsigned base type gives size 1, unsigned. The limit of 16 hops ends a chain that loops in
  // damaged data. A chain that runs out at 0 gives false.
  auto scalar_of = [&](std::uint64_t type, ScalarType& scalar) -> bool {
    for (int hops = 0; hops < 16 && type != 0; ++hops) {
      auto it = dies.find(type);
      if (it == dies.end()) return false;
      const Die& t = it->second;
      if (t.tag == kTagBase) {
        scalar.is_signed = t.encoding == kEncodingSigned || t.encoding == kEncodingSignedChar;
        scalar.size = t.byte_size;
        return true;
      }
      // An enum that names no underlying type has only its own size and counts as unsigned; one
      // that names a type is followed to it.
      if (t.tag == kTagEnum && t.type == 0) {
        scalar.is_signed = false;
        scalar.size = t.byte_size;
        return true;
      }
      // An array leads on to its element type. Structs, pointers and other tags end the search,
      // and the variable is left out of the result.
      if (t.tag != kTagTypedef && t.tag != kTagVolatile && t.tag != kTagConst && t.tag != kTagEnum &&
          t.tag != kTagArray) {
        return false;
      }
      type = t.type;
    }
    return false;
  };
  for (const auto& [offset, die] : dies) {
    if (die.tag != kTagVariable) continue;
    std::string name = die.name;
    std::uint64_t type = die.type;
    bool top_level = die.top_level;
    // A static class member, for example, is declared inside the class and defined at file scope:
    // the definition supplies top_level, the declaration the name and type. Values the definition
    // has itself take precedence.
    if (die.declared_by != 0) {
      auto declaration = dies.find(die.declared_by);
      if (declaration != dies.end()) {
        if (name.empty()) name = declaration->second.name;
        if (type == 0) type = declaration->second.type;
        top_level = top_level || declaration->second.top_level;
      }
    }
    // Drops function locals and variables without a name.
    if (name.empty() || !top_level) continue;
    ScalarType scalar;
    if (scalar_of(type, scalar)) result[name] = scalar;
  }
  return result;
}

}  // namespace vb
