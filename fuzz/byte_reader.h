// Reads a fuzzer's input as a stream of small decisions. Past the end every read answers 0, so
// any input, the empty one included, decodes to some conversation.
#ifndef SE_FUZZ_BYTE_READER_H
#define SE_FUZZ_BYTE_READER_H

#include <cstddef>
#include <cstdint>

namespace se_fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  bool Empty() const { return m_used >= m_size; }
  // How many bytes the reads so far took.
  std::size_t Used() const { return m_used < m_size ? m_used : m_size; }

  uint8_t Byte() { return m_used < m_size ? m_data[m_used++] : 0; }
  // Little-endian; each part is read in its own statement, so every compiler reads the same.
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | static_cast<uint64_t>(U32()) << 32;
  }

  // A number in [0, n), n at most 65536; 0 for n 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : (n <= 256 ? Byte() % n : U16() % n); }

  template <class T, std::size_t N>
  T Pick(const T (&choices)[N]) {
    return choices[Byte() % N];
  }

 private:
  const uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_used = 0;
};

}  // namespace se_fuzz

#endif  // SE_FUZZ_BYTE_READER_H
