// xfile: looks inside DirectX .x files.
//   xfile dump [--all] FILE   the tree of data objects with their members
//   xfile check FILE          validates; prints the first problem with its position
//   xfile stats FILE          counts objects, meshes, vertices, faces, frames, keys
// Exits 0 for a good file, 1 for a bad one, 2 for a usage error.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/xfile/xfile.h"

namespace {

using pex::xfile::Document;
using pex::xfile::Node;
using pex::xfile::NodeKind;
using pex::xfile::Value;

// Longer arrays are cut to their first few elements unless --all is given.
constexpr std::size_t kShownWhole = 16;
constexpr std::size_t kShownElements = 6;

bool readFile(const std::string& path, std::string* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

std::shared_ptr<Document> load(const std::string& path) {
  std::string bytes, error;
  if (!readFile(path, &bytes, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  auto result = pex::xfile::parse(bytes, pex::xfile::standardTemplates());
  if (!result.document) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), result.error.c_str());
    return nullptr;
  }
  return result.document;
}

std::string formatReal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string format(const Value& v, bool all) {
  switch (v.kind) {
    case Value::Kind::Integer:
      return std::to_string(v.integer);
    case Value::Kind::Real:
      return formatReal(v.real);
    case Value::Kind::String:
      return "\"" + v.text + "\"";
    case Value::Kind::Struct: {
      std::string s = "(";
      for (std::size_t i = 0; i < v.items.size(); ++i) s += (i ? ", " : "") + format(v.items[i], all);
      return s + ")";
    }
    case Value::Kind::Array: {
      std::string s = "[";
      const std::size_t shown =
          all || v.items.size() <= kShownWhole ? v.items.size() : std::min(v.items.size(), kShownElements);
      for (std::size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + format(v.items[i], all);
      if (shown < v.items.size()) s += ", ... " + std::to_string(v.items.size() - shown) + " more";
      return s + "]";
    }
  }
  return {};
}

void dumpNode(const Document& doc, std::uint32_t index, int depth, bool all) {
  const Node& n = doc.nodes[index];
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  const std::string name = n.name.empty() ? "" : " " + std::string(n.name);
  if (n.kind == NodeKind::Reference) {
    std::string target = "?";
    if (n.target != pex::xfile::kNoNode) {
      const Node& t = doc.nodes[n.target];
      target = t.type->name + (t.name.empty() ? "" : " " + std::string(t.name));
    }
    std::printf("%s-> reference to %s\n", indent.c_str(), target.c_str());
    return;
  }
  if (n.kind == NodeKind::Binary) {
    std::printf("%sbinary%s: %u bytes%s%s\n", indent.c_str(), name.c_str(), n.dataSize,
                n.mimeType.empty() ? "" : ", ", std::string(n.mimeType).c_str());
    return;
  }
  std::printf("%s%s%s  (%s, %u bytes)\n", indent.c_str(), n.type->name.c_str(), name.c_str(),
              n.type->typeName.c_str(), n.dataSize);
  std::vector<Value> values;
  if (pex::xfile::decode(*n.type, doc.bytesOf(n), &values)) {
    for (const Value& v : values) {
      const std::string label = v.member && !v.member->name.empty() ? v.member->name : "(unnamed)";
      std::printf("%s    %s = %s\n", indent.c_str(), label.c_str(), format(v, all).c_str());
    }
  }
  for (std::uint32_t c = n.firstChild; c != pex::xfile::kNoNode; c = doc.nodes[c].nextSibling)
    dumpNode(doc, c, depth + 1, all);
}

int dump(const std::string& path, bool all) {
  auto doc = load(path);
  if (!doc) return 1;
  const auto& f = doc->format;
  std::printf("%s: %s%s, version %d.%d, %d-bit floats, %zu top-level objects\n", path.c_str(),
              f.encoding == pex::xfile::Encoding::Text ? "text" : "binary",
              f.compressed ? " (compressed)" : "", f.major, f.minor, f.floatBits, doc->topLevel.size());
  for (const auto& t : doc->declared) std::printf("template %s (declared in the file)\n", t->name.c_str());
  for (std::uint32_t top : doc->topLevel) dumpNode(*doc, top, 0, all);
  return 0;
}

int check(const std::string& path) {
  auto doc = load(path);
  if (!doc) return 1;
  const std::string problem = pex::xfile::checkMeshConsistency(*doc);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return 1;
  }
  std::printf("%s: OK\n", path.c_str());
  return 0;
}

const Value* member(const std::vector<Value>& values, std::string_view name) {
  for (const Value& v : values)
    if (v.member && v.member->name == name) return &v;
  return nullptr;
}

int stats(const std::string& path) {
  auto doc = load(path);
  if (!doc) return 1;
  std::map<std::string, std::uint64_t> byTemplate;
  std::uint64_t objects = 0, references = 0, binaries = 0, vertices = 0, faces = 0, keys = 0;
  for (const Node& n : doc->nodes) {
    if (n.kind == NodeKind::Reference) {
      ++references;
      continue;
    }
    if (n.kind == NodeKind::Binary) {
      ++binaries;
      continue;
    }
    ++objects;
    ++byTemplate[n.type->typeName];
    if (n.type->typeName == "TID_D3DRMMesh" || n.type->typeName == "TID_D3DRMAnimationKey") {
      std::vector<Value> values;
      if (!pex::xfile::decode(*n.type, doc->bytesOf(n), &values)) continue;
      if (const Value* v = member(values, "nVertices")) vertices += static_cast<std::uint64_t>(v->integer);
      if (const Value* v = member(values, "nFaces")) faces += static_cast<std::uint64_t>(v->integer);
      if (const Value* v = member(values, "nKeys")) keys += static_cast<std::uint64_t>(v->integer);
    }
  }
  auto count = [&](const char* t) { return byTemplate.count(t) ? byTemplate[t] : 0; };
  std::printf("data objects      %" PRIu64 "\n", objects);
  std::printf("references        %" PRIu64 "\n", references);
  std::printf("binary objects    %" PRIu64 "\n", binaries);
  std::printf("frames            %" PRIu64 "\n", count("TID_D3DRMFrame"));
  std::printf("meshes            %" PRIu64 "\n", count("TID_D3DRMMesh"));
  std::printf("vertices          %" PRIu64 "\n", vertices);
  std::printf("faces             %" PRIu64 "\n", faces);
  std::printf("materials         %" PRIu64 "\n", count("TID_D3DRMMaterial"));
  std::printf("animation sets    %" PRIu64 "\n", count("TID_D3DRMAnimationSet"));
  std::printf("animations        %" PRIu64 "\n", count("TID_D3DRMAnimation"));
  std::printf("animation keys    %" PRIu64 "\n", keys);
  std::printf("by template:\n");
  for (const auto& [name, n] : byTemplate) std::printf("  %-24s %" PRIu64 "\n", name.c_str(), n);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: xfile dump [--all] FILE   print the tree of data objects\n"
               "       xfile check FILE          validate, print the first problem\n"
               "       xfile stats FILE          count objects, meshes, vertices, faces, frames, keys\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  if (command == "dump") {
    bool all = false;
    std::string file;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--all")
        all = true;
      else if (file.empty())
        file = args[i];
      else
        return usage();
    }
    if (file.empty()) return usage();
    return dump(file, all);
  }
  if (args.size() != 2) return usage();
  if (command == "check") return check(args[1]);
  if (command == "stats") return stats(args[1]);
  return usage();
}
