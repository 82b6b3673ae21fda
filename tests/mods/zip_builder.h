// Hand-made ZIP archives for the package reader's tests: every field that
// the reader checks can be set to a hostile value.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

using Bytes = std::vector<uint8_t>;

// Compresses in one call to the form that a ZIP member holds. Window bits of -15 give a raw stream
// without the zlib header and checksum.
inline Bytes RawDeflate(const std::string &in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. With an output this large, the single Z_FINISH call
  // can complete the stream.
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Member {
  std::string name;
  std::string data;
  uint16_t method = 8;
  uint16_t flags = 0;
  uint32_t external = 0;
  // Overrides of what the central directory declares (when set).
  int64_t crc = -1, compressed = -1, uncompressed = -1;
  Bytes payload;  // used as it stands when not empty
};

struct Archive {
  std::vector<Member> members;
  std::string comment;
  Bytes junk;              // appended after the comment
  int64_t count = -1;      // declared entry count override
  size_t cut_central = 0;  // bytes of the central directory cut off (its declared size kept)

  // Returns the archive so that calls can be chained; overrides are set afterwards on the stored
  // entry in members.
  Archive &add(const std::string &name, const std::string &data, uint16_t method = 8) {
    Member m;
    m.name = name;
    m.data = data;
    m.method = method;
    members.push_back(m);
    return *this;
  }

  // Little-endian, as ZIP requires. Bits above the low 16 are dropped, so 0x12345 is written as 45
  // 23.
  static void put16(Bytes *b, uint32_t v) {
    b->push_back(v & 0xFF);
    b->push_back((v >> 8) & 0xFF);
  }
  static void put32(Bytes *b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  }

  // Local headers and data go straight to out while the directory entries collect in central,
  // since the directory has to follow the last member.
  Bytes build() const {
    Bytes out, central;
    for (const Member &m : members) {
      Bytes payload = m.payload;
      // A given payload is stored whatever the method says; the CRC and the uncompressed size
      // still come from data unless overridden.
      if (payload.empty()) {
        if (m.method == 8) payload = RawDeflate(m.data);
        else payload.assign(m.data.begin(), m.data.end());
      }
      const uint32_t crc = m.crc >= 0 ? static_cast<uint32_t>(m.crc)
                                      : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(m.data.data()),
                                                                    static_cast<uInt>(m.data.size())));
      const uint32_t csize = m.compressed >= 0 ? static_cast<uint32_t>(m.compressed) : payload.size();
      const uint32_t usize = m.uncompressed >= 0 ? static_cast<uint32_t>(m.uncompressed) : m.data.size();
      // Taken before the local header is written, because the directory entry points at its start.
      const uint32_t offset = out.size();
      put32(&out, 0x04034B50);
      put16(&out, 20);
      put16(&out, m.flags);
      put16(&out, m.method);
      put32(&out, 0);
      put32(&out, crc);
      put32(&out, csize);
      put32(&out, usize);
      put16(&out, m.name.size());
      put16(&out, 0);
      out.insert(out.end(), m.name.begin(), m.name.end());
      out.insert(out.end(), payload.begin(), payload.end());
      put32(&central, 0x02014B50);
      put16(&central, 0x031E);
      put16(&central, 20);
      put16(&central, m.flags);
      put16(&central, m.method);
      put32(&central, 0);
      put32(&central, crc);
      put32(&central, csize);
      put32(&central, usize);
      put16(&central, m.name.size());
      put16(&central, 0);
      put16(&central, 0);
      put16(&central, 0);
      put16(&central, 0);
      put32(&central, m.external);
      put32(&central, offset);
      central.insert(central.end(), m.name.begin(), m.name.end());
    }
    // The size is taken before the cut: with a 100-byte directory and cut_central 30, 70 bytes are
    // stored and 100 declared. std::min below keeps a larger cut from wrapping past zero.
    const uint32_t declared_size = central.size();
    central.resize(central.size() - std::min(cut_central, central.size()));
    const uint32_t dir_offset = out.size();
    out.insert(out.end(), central.begin(), central.end());
    // put16 reduces an override to 16 bits, and both count fields get the same value.
    const uint32_t n = count >= 0 ? static_cast<uint32_t>(count) : members.size();
    put32(&out, 0x06054B50);
    put16(&out, 0);
    put16(&out, 0);
    put16(&out, n);
    put16(&out, n);
    put32(&out, declared_size);
    put32(&out, dir_offset);
    // The declared length covers the comment alone, so junk lies beyond the declared end of the
    // archive.
    put16(&out, comment.size());
    out.insert(out.end(), comment.begin(), comment.end());
    out.insert(out.end(), junk.begin(), junk.end());
    return out;
  }
};

}  // namespace ziptest
