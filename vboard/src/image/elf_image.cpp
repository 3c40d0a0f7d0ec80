/*
 * Loads an ELF file once, in the constructor, and answers lookups from tables built there. The
 * header is checked first, then the loadable segments are copied, then symbols and variable types
 * are read; the file's bytes are not kept. by_name_ and by_address_ hold indices into symbols_,
 * which find, containing and describe go through.
 */
#include "elf_image.hpp"

#include <cxxabi.h>
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace vb {
namespace {

// Copies the value out, as an offset in the file need not be aligned for T. Throws when it would
// reach past the end.
template <typename T>
T read_at(const std::vector<std::uint8_t>& file, std::size_t offset) {
  if (offset + sizeof(T) > file.size()) throw std::runtime_error("truncated ELF file");
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

std::string demangle(const std::string& name) {
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  // The demangler allocates its result with malloc, so it must be released with free, not delete.
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? std::string(plain.get()) : name;
}

ElfImage::ElfImage(const std::string& path) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto header = read_at<Elf32_Ehdr>(file, 0);
  // Done before other header fields are used, since the Elf32 structs fit only this class and byte
  // order.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_ARM) {
    throw std::runtime_error(path + " is not a 32-bit little-endian ARM ELF file");
  }
  if (header.e_type != ET_EXEC) throw std::runtime_error(path + " is not an executable (relocatable object?)");
  entry_ = header.e_entry;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto ph = read_at<Elf32_Phdr>(file, header.e_phoff + i * header.e_phentsize);
    // A segment with no bytes in the file, such as one with only zeroed data, has nothing to load.
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    if (ph.p_offset + ph.p_filesz > file.size()) throw std::runtime_error("truncated segment in " + path);
    Segment segment;
    // The physical address, not the virtual one: initialised data is stored in flash though it
    // runs from RAM.
    segment.address = ph.p_paddr;
    segment.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
    segments_.push_back(std::move(segment));
  }
  read_symbols(file);
  read_debug_types(file);
}

void ElfImage::read_symbols(const std::vector<std::uint8_t>& file) {
  const auto header = read_at<Elf32_Ehdr>(file, 0);
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto sh = read_at<Elf32_Shdr>(file, header.e_shoff + i * header.e_shentsize);
    if (sh.sh_type != SHT_SYMTAB) continue;
    // sh_link is the index of the string table that holds this symbol table's names.
    const auto strings = read_at<Elf32_Shdr>(file, header.e_shoff + sh.sh_link * header.e_shentsize);
    for (std::size_t offset = 0; offset + sizeof(Elf32_Sym) <= sh.sh_size; offset += sizeof(Elf32_Sym)) {
      const auto sym = read_at<Elf32_Sym>(file, sh.sh_offset + offset);
      if (sym.st_name == 0 || sym.st_shndx == SHN_UNDEF) continue;
      const unsigned type = ELF32_ST_TYPE(sym.st_info);
      if (type == STT_SECTION || type == STT_FILE) continue;
      const std::size_t name_at = strings.sh_offset + sym.st_name;
      if (name_at >= file.size()) continue;
      const char* raw = reinterpret_cast<const char*>(file.data() + name_at);
      const std::string mangled(raw, strnlen(raw, file.size() - name_at));
      if (mangled.empty() || mangled[0] == '$') continue;  // mapping symbols $t, $d
      Symbol symbol;
      symbol.name = demangle(mangled);
      symbol.is_function = type == STT_FUNC;
      symbol.is_object = type == STT_OBJECT;
      // Bit 0 of a function's value marks Thumb code: 0x08000101 becomes 0x08000100.
      symbol.address = symbol.is_function ? (sym.st_value & ~1u) : sym.st_value;
      symbol.size = sym.st_size;
      const bool global = ELF32_ST_BIND(sym.st_info) != STB_LOCAL;
      // An index stays valid when symbols_ grows; a pointer would not.
      const std::size_t index = symbols_.size();
      symbols_.push_back(symbol);
      auto add_name = [&](const std::string& name) {
        // The first symbol keeps a name until a global one claims it. A later local never replaces
        // an entry, while a later global replaces even another global.
        auto [it, inserted] = by_name_.emplace(name, index);
        if (!inserted && global && ELF32_ST_BIND(sym.st_info) != STB_LOCAL) it->second = index;
      };
      add_name(symbol.name);
      if (mangled != symbol.name) add_name(mangled);
      const auto paren = symbol.name.find('(');
      // Overloads share the short name. A name that starts with a parenthesis, as in an anonymous
      // namespace, gets none, since it would be empty.
      if (paren != std::string::npos && paren > 0) add_name(symbol.name.substr(0, paren));
      // Symbols of size 0 contain no address and would hide a sized one that starts before them.
      if ((symbol.is_function || symbol.is_object) && symbol.size > 0) by_address_[symbol.address] = index;
    }
  }
}

void ElfImage::read_debug_types(const std::vector<std::uint8_t>& file) { types_ = read_variable_types(file); }

const Symbol* ElfImage::find(const std::string& name) const {
  auto it = by_name_.find(name);
  // Points into symbols_, which is filled only during construction.
  return it == by_name_.end() ? nullptr : &symbols_[it->second];
}

const Symbol* ElfImage::containing(std::uint32_t address) const {
  // upper_bound finds the first start above the address, so the candidate is the one before. With
  // symbols of size 0x20 at 0x100 and 0x140, 0x110 finds the first, while 0x130 lies in the gap
  // and gives null.
  auto it = by_address_.upper_bound(address);
  if (it == by_address_.begin()) return nullptr;
  --it;
  const Symbol& symbol = symbols_[it->second];
  return address < symbol.address + symbol.size ? &symbol : nullptr;
}

std::string ElfImage::describe(std::uint32_t address) const {
  const Symbol* symbol = containing(address);
  if (symbol == nullptr) return hex(address);
  char offset[24];
  std::snprintf(offset, sizeof offset, "+0x%x", address - symbol->address);
  // Gives "0x08000112 (Delay_ms+0x12)" inside a function at 0x08000100, and no offset at its first
  // byte.
  return hex(address) + " (" + symbol->name + (address == symbol->address ? "" : offset) + ")";
}

std::optional<ScalarType> ElfImage::type_of(const std::string& name) const {
  // Keys are names as the debug information spells them, not the demangled symbol names.
  auto it = types_.find(name);
  if (it == types_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vb
