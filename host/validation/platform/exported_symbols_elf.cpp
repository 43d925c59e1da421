// ELF implementation: the dynamic symbol table (.dynsym) and its string table, for 32-bit and
// 64-bit little-endian files.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "exported_symbols.h"

namespace se_host {
namespace {

// Values compared with raw fields of the file: the section type, a symbol's section index, its
// binding (high four bits of info) and its visibility (low two bits of other).
constexpr uint32_t kSectionDynamicSymbols = 11;  // SHT_DYNSYM
constexpr uint16_t kUndefinedSection = 0;        // SHN_UNDEF
constexpr uint16_t kAbsoluteSection = 0xfff1;    // SHN_ABS
constexpr unsigned kBindGlobal = 1, kBindWeak = 2, kBindUnique = 10;
constexpr unsigned kVisibilityDefault = 0, kVisibilityProtected = 3;

// Holds the whole file in memory and reads from it by absolute file offset.
class Bytes {
 public:
  explicit Bytes(std::string data) : m_data(std::move(data)) {}
  // Compares size with the bytes left after offset instead of adding the two, because a sum of
  // values taken from a damaged file could wrap round and pass. With 100 bytes, offset 96 and size
  // 8, only 4 are left, so the answer is false.
  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= m_data.size() && size <= m_data.size() - offset;
  }
  // Builds a little-endian number from its last byte down, whatever the byte order of the host:
  // the bytes 34 12 give 0x12, then 0x1234. There is no range check here, so the offset must lie
  // within the data.
  uint64_t Read(uint64_t offset, int size) const {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(m_data[offset + static_cast<uint64_t>(i)]);
    }
    return value;
  }
  // A zero-terminated text at `offset`, or nothing when it runs past `limit`.
  std::optional<std::string> Text(uint64_t offset, uint64_t limit) const {
    // The limit is an absolute offset, not a length. Checking it against the file size keeps the
    // search below inside the buffer.
    if (offset >= limit || limit > m_data.size()) return std::nullopt;
    const char* start = m_data.data() + offset;
    const void* end = std::memchr(start, 0, limit - offset);
    if (!end) return std::nullopt;
    return std::string(start, static_cast<const char*>(end));
  }

 private:
  std::string m_data;
};

}  // namespace

// Goes from the file header to the section header table, from there to the first dynamic symbol
// section, and through that section's link to its string table. Any damage found on the way gives
// nullopt and a reason, never a partial list.
std::optional<std::vector<std::string>> ExportedSymbols(const std::string& path,
                                                        std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<std::string>> {
    // The caller may pass null when it doesn't want the reason.
    if (error) *error = path + ": " + why;
    return std::nullopt;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return fail(errno == ENOENT ? "no such file. Check the path, or build the plug-in first."
                                : "cannot be opened for reading");
  }
  const Bytes bytes(std::string(std::istreambuf_iterator<char>(file), {}));

  // The four bytes 7f 45 4c 46 ("\x7fELF"), read as a little-endian number.
  if (!bytes.Has(0, 16) || bytes.Read(0, 4) != 0x464c457fu) {
    return fail("is not an ELF file, so its exports cannot be read");
  }
  const uint64_t word_class = bytes.Read(4, 1);
  if (word_class != 1 && word_class != 2) return fail("has an unknown ELF class");
  if (bytes.Read(5, 1) != 1) return fail("is a big-endian ELF file, which this host cannot read");
  // Class 2 is 64-bit. From here on this flag picks the field offsets, and word the width of
  // addresses, offsets and sizes.
  const bool wide = word_class == 2;
  const int word = wide ? 8 : 4;

  // Section header table: e_shoff, e_shentsize, e_shnum.
  const uint64_t table = bytes.Read(wide ? 0x28 : 0x20, word);
  const uint64_t entry_size = bytes.Read(wide ? 0x3a : 0x2e, 2);
  const uint64_t count = bytes.Read(wide ? 0x3c : 0x30, 2);
  if (table == 0 || count == 0) {
    return fail("has no section headers, so its dynamic symbol table cannot be found");
  }
  // Entries larger than the known header are accepted, as the walk steps by entry_size. The
  // product of two 16-bit values cannot overflow 64 bits.
  if (entry_size < (wide ? 64u : 40u) || !bytes.Has(table, entry_size * count)) {
    return fail("has a damaged section header table");
  }
  struct Section {
    uint64_t type, offset, size, link, entry;
  };
  // Doesn't check index: it must be below count, which the table check above has shown to lie
  // within the file.
  auto section = [&](uint64_t index) {
    const uint64_t at = table + index * entry_size;
    Section s;
    s.type = bytes.Read(at + 4, 4);
    s.offset = bytes.Read(at + (wide ? 0x18 : 0x10), word);
    s.size = bytes.Read(at + (wide ? 0x20 : 0x14), word);
    s.link = bytes.Read(at + (wide ? 0x28 : 0x18), 4);
    s.entry = bytes.Read(at + (wide ? 0x38 : 0x24), word);
    return s;
  };

  for (uint64_t index = 0; index < count; ++index) {
    const Section symbols = section(index);
    if (symbols.type != kSectionDynamicSymbols) continue;
    // link is used as a section index next, so it must be below count. The least entry size keeps
    // each field read below inside its entry, and also rules out a step of 0, which would never
    // end the loop.
    if (symbols.link >= count || symbols.entry < (wide ? 24u : 16u) ||
        !bytes.Has(symbols.offset, symbols.size)) {
      return fail("has a damaged dynamic symbol table");
    }
    const Section strings = section(symbols.link);
    if (!bytes.Has(strings.offset, strings.size)) return fail("has a damaged string table");

    std::vector<std::string> names;
    // An incomplete entry at the end is left out: with size 60 and entry 24, entries at 0 and 24
    // are read, and the one at 48 would end at 72.
    for (uint64_t at = symbols.offset; at + symbols.entry <= symbols.offset + symbols.size;
         at += symbols.entry) {
      // Elf32_Sym: name, value, size, info, other, shndx. Elf64_Sym: name, info, other, shndx.
      const uint64_t name = bytes.Read(at, 4);
      const unsigned info = static_cast<unsigned>(bytes.Read(at + (wide ? 4 : 12), 1));
      const unsigned other = static_cast<unsigned>(bytes.Read(at + (wide ? 5 : 13), 1));
      const uint64_t shndx = bytes.Read(at + (wide ? 6 : 14), 2);
      // One byte holds two fields: info 0x12 is binding 1 (global) and type 2 (function).
      const unsigned binding = info >> 4, visibility = other & 3;
      const unsigned type = info & 0xf;
      // An undefined symbol is one the library imports. The empty entry that starts each symbol
      // table goes here too.
      if (shndx == kUndefinedSection) continue;
      if (binding != kBindGlobal && binding != kBindWeak && binding != kBindUnique) continue;
      // Hidden and internal symbols cannot be bound to from outside the library, whatever their
      // binding.
      if (visibility != kVisibilityDefault && visibility != kVisibilityProtected) continue;
      // Version names stand in the table as absolute objects of size 0; nothing binds to them.
      if (shndx == kAbsoluteSection && type == 1 && bytes.Read(at + (wide ? 16 : 8), word) == 0) {
        continue;
      }
      const std::optional<std::string> text =
          bytes.Text(strings.offset + name, strings.offset + strings.size);
      if (!text) return fail("has a symbol name outside its string table");
      names.push_back(*text);
    }
    // May be empty: a library that exports nothing is a success, unlike a file without the table.
    return names;
  }
  return fail("has no dynamic symbol table: it is not a shared library");
}

}  // namespace se_host
