// PE implementation (Windows DLLs): the export directory's name table, for 32-bit and 64-bit
// images. Entries exported by ordinal alone, without a name, are listed as "#<ordinal>".
#include <cstdint>
#include <fstream>
#include <iterator>

#include "exported_symbols.h"

namespace se_host {

// Follows the headers to the export directory, turning each RVA into a file offset through the
// section table. Named exports come first, in the order of the name table, then those with an
// ordinal alone. An image without an export directory gives an empty list, not an error.
std::optional<std::vector<std::string>> ExportedSymbols(const std::string& path,
                                                        std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<std::string>> {
    if (error) *error = path + ": " + why;
    return std::nullopt;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot be opened for reading");
  const std::string data{std::istreambuf_iterator<char>(file), {}};
  // Subtracts rather than adds, so that a huge offset or size cannot wrap round and pass.
  auto has = [&](uint64_t offset, uint64_t size) {
    return offset <= data.size() && size <= data.size() - offset;
  };
  // Little-endian; callers check the range first.
  auto read = [&](uint64_t offset, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(data[offset + static_cast<uint64_t>(i)]);
    }
    return value;
  };

  // The 64 bytes cover the DOS header, including the field at 0x3c that locates the PE header.
  if (!has(0, 64) || read(0, 2) != 0x5a4d)
    return fail("is not a PE file, so its exports cannot be read");
  const uint64_t pe = read(0x3c, 4);
  // 24 bytes are the signature and the COFF header after it, which covers the section count and
  // optional header size read next.
  if (!has(pe, 24) || read(pe, 4) != 0x00004550)
    return fail("is not a PE file, so its exports cannot be read");
  const uint64_t section_count = read(pe + 6, 2);
  const uint64_t optional_size = read(pe + 20, 2);
  const uint64_t optional = pe + 24;
  if (!has(optional, optional_size) || optional_size < 2) return fail("has a damaged PE header");
  const uint32_t magic = read(optional, 2);
  // 0x10b marks a 32-bit image, 0x20b a 64-bit one, whose data directories start 16 bytes later.
  if (magic != 0x10b && magic != 0x20b) return fail("has an unknown optional header");
  // Data directory 0 is the export table: its RVA and size.
  const uint64_t directories = optional + (magic == 0x20b ? 112 : 96);
  if (directories + 8 > optional + optional_size) return std::vector<std::string>{};
  const uint32_t export_rva = read(directories, 4);
  if (export_rva == 0) return std::vector<std::string>{};

  // The section table follows the optional header directly, at 40 bytes an entry.
  const uint64_t sections = optional + optional_size;
  if (!has(sections, section_count * 40)) return fail("has a damaged section table");
  // The file offset of an RVA, through the section that holds it; 0 when none does.
  auto offset_of = [&](uint32_t rva) -> uint64_t {
    for (uint64_t i = 0; i < section_count; ++i) {
      const uint64_t at = sections + i * 40;
      const uint32_t virtual_size = read(at + 8, 4), address = read(at + 12, 4);
      const uint32_t raw_size = read(at + 16, 4), raw_offset = read(at + 20, 4);
      // Either size may be the larger, since the raw one is padded to the file's alignment and the
      // virtual one may include zero-filled memory absent from the file. A result can therefore
      // lie past the section's raw data.
      const uint32_t extent = virtual_size > raw_size ? virtual_size : raw_size;
      // With address 0x2000 and raw offset 0x600, RVA 0x2010 becomes 0x610. Testing rva >= address
      // first keeps the subtraction from wrapping.
      if (rva >= address && rva - address < extent) return uint64_t{raw_offset} + (rva - address);
    }
    return 0;
  };

  const uint64_t directory = offset_of(export_rva);
  if (directory == 0 || !has(directory, 40)) return fail("has a damaged export directory");
  const uint32_t ordinal_base = read(directory + 16, 4);
  const uint32_t function_count = read(directory + 20, 4);
  const uint32_t name_count = read(directory + 24, 4);
  const uint64_t functions = offset_of(read(directory + 28, 4));
  const uint64_t names = offset_of(read(directory + 32, 4));
  const uint64_t ordinals = offset_of(read(directory + 36, 4));
  // Multiplying in 64 bits keeps a large count from wrapping. The check also bounds function_count
  // by the file size before a vector of that length is made.
  if (name_count > function_count || (function_count && !has(functions, 4ull * function_count)) ||
      (name_count && (!has(names, 4ull * name_count) || !has(ordinals, 2ull * name_count)))) {
    return fail("has a damaged export directory");
  }

  std::vector<std::string> result;
  std::vector<bool> named(function_count, false);
  for (uint32_t i = 0; i < name_count; ++i) {
    const uint64_t text = offset_of(read(names + 4ull * i, 4));
    // Searching from an offset past the end of the data finds nothing, so that case fails in the
    // same way as a missing terminator.
    const std::size_t end = text ? data.find('\0', text) : std::string::npos;
    if (end == std::string::npos) return fail("has an export name outside the file");
    result.push_back(data.substr(text, end - text));
    // The ordinal table runs parallel to the name table and holds an index into the function
    // table, without the ordinal base.
    const uint32_t index = read(ordinals + 2ull * i, 2);
    if (index < function_count) named[index] = true;
  }
  // An unused slot holds address 0 and exports nothing.
  for (uint32_t index = 0; index < function_count; ++index) {
    if (!named[index] && read(functions + 4ull * index, 4) != 0) {
      // The base is added only here: with base 5, an unnamed function at index 2 is listed as
      // "#7".
      result.push_back("#" + std::to_string(ordinal_base + index));
    }
  }
  return result;
}

}  // namespace se_host
