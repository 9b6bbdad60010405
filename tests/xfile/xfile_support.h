// Helpers for the X-file reader tests and benchmarks: a writer for binary token
// streams, an MSZIP compressor, and a flattened view of a parsed file.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/platform/dxfile.h"
#include "runtime/xfile/xfile.h"

namespace pex::xfile::testing {

// Builds a binary .x body token by token.
class BinaryWriter {
 public:
  BinaryWriter& token(std::uint16_t t) {
    put(t);
    return *this;
  }
  BinaryWriter& name(std::string_view s) {
    put<std::uint16_t>(1);
    put(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
    return *this;
  }
  BinaryWriter& string(std::string_view s) {
    put<std::uint16_t>(2);
    put(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
    put<std::uint16_t>(20);
    return *this;
  }
  BinaryWriter& integer(std::uint32_t v) {
    put<std::uint16_t>(3);
    put(v);
    return *this;
  }
  BinaryWriter& guid(const GUID& g) {
    put<std::uint16_t>(5);
    put(g.Data1);
    put(g.Data2);
    put(g.Data3);
    out_.append(reinterpret_cast<const char*>(g.Data4), 8);
    return *this;
  }
  BinaryWriter& ints(const std::vector<std::uint32_t>& v) {
    put<std::uint16_t>(6);
    put(static_cast<std::uint32_t>(v.size()));
    for (auto x : v) put(x);
    return *this;
  }
  BinaryWriter& floats(const std::vector<double>& v, bool wide) {
    put<std::uint16_t>(7);
    put(static_cast<std::uint32_t>(v.size()));
    for (double x : v) {
      if (wide)
        put(x);
      else
        put(static_cast<float>(x));
    }
    return *this;
  }
  BinaryWriter& open() { return token(10); }
  BinaryWriter& close() { return token(11); }
  const std::string& bytes() const { return out_; }

 private:
  template <class T>
  void put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.append(b, sizeof(T));
  }
  std::string out_;
};

// The body of a compressed file: total size, then MSZIP blocks of at most
// blockSize bytes, each deflated with the data before it as history.
inline std::string msZip(std::string_view body, std::size_t blockSize) {
  std::string out;
  auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  put32(static_cast<std::uint32_t>(body.size() + 16));
  for (std::size_t at = 0; at < body.size(); at += blockSize) {
    const std::size_t n = std::min(blockSize, body.size() - at);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (at > 0) {
      const std::size_t dict = std::min<std::size_t>(at, 32768);
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(body.data() + at - dict),
                           static_cast<uInt>(dict));
    }
    std::string packed(deflateBound(&z, static_cast<uLong>(n)) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    put16(static_cast<std::uint16_t>(n));
    put16(static_cast<std::uint16_t>(packed.size() + 2));
    out += "CK";
    out += packed;
  }
  return out;
}

// One object of a file in pre-order: its kind, type, name and data.
struct FlatObject {
  std::string kind;  // "data", "reference", "binary"
  std::string type;
  std::string name;
  std::vector<unsigned char> data;
  int depth = 0;
  bool operator==(const FlatObject&) const = default;
};

inline void PrintTo(const FlatObject& o, std::ostream* os) {
  *os << std::string(static_cast<std::size_t>(o.depth) * 2, ' ') << o.kind << " " << o.type << " '" << o.name
      << "' " << o.data.size() << " bytes [";
  for (std::size_t i = 0; i < o.data.size() && i < 16; ++i) *os << (i ? " " : "") << int{o.data[i]};
  *os << (o.data.size() > 16 ? " ...]\n" : "]\n");
}

inline void flatten(IDirectXFileData& d, int depth, std::vector<FlatObject>* out) {
  FlatObject f;
  f.kind = "data";
  f.depth = depth;
  d.GetType(&f.type);
  d.GetName(&f.name);
  DWORD size = 0;
  d.GetDataSize(&size);
  f.data.resize(size);
  d.GetData(0, size, f.data.data());
  out->push_back(std::move(f));
  std::shared_ptr<IDirectXFileObject> child;
  while (SUCCEEDED(d.GetNextObject(&child))) {
    std::shared_ptr<IDirectXFileData> data;
    std::shared_ptr<IDirectXFileDataReference> ref;
    std::shared_ptr<IDirectXFileBinary> bin;
    if (SUCCEEDED(child->QueryData(&data))) {
      flatten(*data, depth + 1, out);
    } else if (SUCCEEDED(child->QueryReference(&ref))) {
      FlatObject r;
      r.kind = "reference";
      r.depth = depth + 1;
      std::shared_ptr<IDirectXFileData> target;
      if (SUCCEEDED(ref->Resolve(&target))) {
        target->GetType(&r.type);
        target->GetName(&r.name);
      }
      out->push_back(std::move(r));
    } else if (SUCCEEDED(child->QueryBinary(&bin))) {
      FlatObject b;
      b.kind = "binary";
      b.depth = depth + 1;
      bin->GetMimeType(&b.type);
      bin->GetName(&b.name);
      DWORD binarySize = 0;
      bin->GetSize(&binarySize);
      b.data.resize(binarySize);
      DWORD read = 0;
      bin->Read(b.data.data(), binarySize, &read);
      out->push_back(std::move(b));
    }
  }
}

inline std::vector<FlatObject> flatten(IDirectXFileEnumObject& e) {
  std::vector<FlatObject> out;
  std::shared_ptr<IDirectXFileData> top;
  while (SUCCEEDED(e.GetNextDataObject(&top))) flatten(*top, 0, &out);
  return out;
}

}  // namespace pex::xfile::testing
