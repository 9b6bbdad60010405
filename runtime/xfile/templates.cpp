// The standard templates and the template set.
#include <algorithm>
#include <array>
#include <mutex>

#include "runtime/xfile/internal.h"
#include "runtime/xfile/xfile.h"

namespace pex::xfile {

namespace {

constexpr std::string_view kStandardTemplates = R"(xof 0303txt 0032
template Header {
 <3D82AB43-62DA-11cf-AB39-0020AF71E433>
 WORD major;
 WORD minor;
 DWORD flags;
}
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}
template Coords2d {
 <F6F23F44-7686-11cf-8F52-0040333594A3>
 FLOAT u;
 FLOAT v;
}
template Quaternion {
 <10DD46A3-775B-11cf-8F52-0040333594A3>
 FLOAT s;
 Vector v;
}
template Matrix4x4 {
 <F6F23F45-7686-11cf-8F52-0040333594A3>
 array FLOAT matrix[16];
}
template ColorRGBA {
 <35FF44E0-6C7C-11cf-8F52-0040333594A3>
 FLOAT red;
 FLOAT green;
 FLOAT blue;
 FLOAT alpha;
}
template ColorRGB {
 <D3E16E81-7835-11cf-8F52-0040333594A3>
 FLOAT red;
 FLOAT green;
 FLOAT blue;
}
template IndexedColor {
 <1630B820-7842-11cf-8F52-0040333594A3>
 DWORD index;
 ColorRGBA indexColor;
}
template Boolean {
 <4885AE61-78E8-11cf-8F52-0040333594A3>
 WORD truefalse;
}
template Boolean2d {
 <4885AE63-78E8-11cf-8F52-0040333594A3>
 Boolean u;
 Boolean v;
}
template MaterialWrap {
 <4885AE60-78E8-11cf-8F52-0040333594A3>
 Boolean u;
 Boolean v;
}
template TextureFilename {
 <A42790E1-7810-11cf-8F52-0040333594A3>
 STRING filename;
}
template Material {
 <3D82AB4D-62DA-11cf-AB39-0020AF71E433>
 ColorRGBA faceColor;
 FLOAT power;
 ColorRGB specularColor;
 ColorRGB emissiveColor;
 [...]
}
template MeshFace {
 <3D82AB5F-62DA-11cf-AB39-0020AF71E433>
 DWORD nFaceVertexIndices;
 array DWORD faceVertexIndices[nFaceVertexIndices];
}
template MeshFaceWraps {
 <4885AE62-78E8-11cf-8F52-0040333594A3>
 DWORD nFaceWrapValues;
 array Boolean2d faceWrapValues[nFaceWrapValues];
}
template MeshTextureCoords {
 <F6F23F40-7686-11cf-8F52-0040333594A3>
 DWORD nTextureCoords;
 array Coords2d textureCoords[nTextureCoords];
}
template MeshMaterialList {
 <F6F23F42-7686-11cf-8F52-0040333594A3>
 DWORD nMaterials;
 DWORD nFaceIndexes;
 array DWORD faceIndexes[nFaceIndexes];
 [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>]
}
template MeshNormals {
 <F6F23F43-7686-11cf-8F52-0040333594A3>
 DWORD nNormals;
 array Vector normals[nNormals];
 DWORD nFaceNormals;
 array MeshFace faceNormals[nFaceNormals];
}
template MeshVertexColors {
 <1630B821-7842-11cf-8F52-0040333594A3>
 DWORD nVertexColors;
 array IndexedColor vertexColors[nVertexColors];
}
template Mesh {
 <3D82AB44-62DA-11cf-AB39-0020AF71E433>
 DWORD nVertices;
 array Vector vertices[nVertices];
 DWORD nFaces;
 array MeshFace faces[nFaces];
 [...]
}
template FrameTransformMatrix {
 <F6F23F41-7686-11cf-8F52-0040333594A3>
 Matrix4x4 frameMatrix;
}
template Frame {
 <3D82AB46-62DA-11cf-AB39-0020AF71E433>
 [...]
}
template FloatKeys {
 <10DD46A9-775B-11cf-8F52-0040333594A3>
 DWORD nValues;
 array FLOAT values[nValues];
}
template TimedFloatKeys {
 <F406B180-7B3B-11cf-8F52-0040333594A3>
 DWORD time;
 FloatKeys tfkeys;
}
template AnimationKey {
 <10DD46A8-775B-11cf-8F52-0040333594A3>
 DWORD keyType;
 DWORD nKeys;
 array TimedFloatKeys keys[nKeys];
}
template AnimationOptions {
 <E2BF56C0-840F-11cf-8F52-0040333594A3>
 DWORD openclosed;
 DWORD positionquality;
}
template Animation {
 <3D82AB4F-62DA-11cf-AB39-0020AF71E433>
 [...]
}
template AnimationSet {
 <3D82AB50-62DA-11cf-AB39-0020AF71E433>
 [Animation <3D82AB4F-62DA-11cf-AB39-0020AF71E433>]
}
template InlineData {
 <3A23EEA0-94B1-11d0-AB39-0020AF71E433>
 [BINARY]
}
template Url {
 <3A23EEA1-94B1-11d0-AB39-0020AF71E433>
 DWORD nUrls;
 array STRING urls[nUrls];
}
template ProgressiveMesh {
 <8A63C360-997D-11d0-941C-0080C80CFA7B>
 [Url <3A23EEA1-94B1-11d0-AB39-0020AF71E433>, InlineData <3A23EEA0-94B1-11d0-AB39-0020AF71E433>]
}
template Guid {
 <A42790E0-7810-11cf-8F52-0040333594A3>
 DWORD data1;
 WORD data2;
 WORD data3;
 array UCHAR data4[8];
}
template StringProperty {
 <7F0F21E0-BFE1-11d1-82C0-00A0C9697271>
 STRING key;
 STRING value;
}
template PropertyBag {
 <7F0F21E1-BFE1-11d1-82C0-00A0C9697271>
 [StringProperty <7F0F21E0-BFE1-11d1-82C0-00A0C9697271>]
}
template ExternalVisual {
 <98116AA0-BDBA-11d1-82C0-00A0C9697271>
 Guid guidExternalVisual;
 [...]
}
template RightHanded {
 <7F5D5EA0-D53A-11d1-82C0-00A0C9697271>
 DWORD bRightHanded;
}
template XSkinMeshHeader {
 <3CF169CE-FF7C-44ab-93C0-F78F62D172E2>
 WORD nMaxSkinWeightsPerVertex;
 WORD nMaxSkinWeightsPerFace;
 WORD nBones;
}
template VertexDuplicationIndices {
 <B8D65549-D7C9-4995-89CF-53A9A8B031E3>
 DWORD nIndices;
 DWORD nOriginalVertices;
 array DWORD indices[nIndices];
}
template SkinWeights {
 <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
 STRING transformNodeName;
 DWORD nWeights;
 array DWORD vertexIndices[nWeights];
 array FLOAT weights[nWeights];
 Matrix4x4 matrixOffset;
}
template FVFData {
 <B6E70A0E-8EF9-4e83-94AD-ECC8B0C04897>
 DWORD dwFVF;
 DWORD nDWords;
 array DWORD data[nDWords];
}
template AnimTicksPerSecond {
 <9E415A43-7BA6-4a73-8743-B73D47E88476>
 DWORD AnimTicksPerSecond;
}
template VertexElement {
 <F752461C-1E23-48f6-B9F8-8350850F336F>
 DWORD Type;
 DWORD Method;
 DWORD Usage;
 DWORD UsageIndex;
}
template DeclData {
 <BF22E553-292C-4781-9FEA-62BD554BDD93>
 DWORD nElements;
 array VertexElement Elements[nElements];
 DWORD nDWords;
 array DWORD data[nDWords];
}
template EffectInstance {
 <E331F7E4-0559-4cc2-8E99-1CEC1657928F>
 STRING EffectFilename;
 [...]
}
template EffectParamFloats {
 <3014B9A0-62F5-478c-9B86-E4AC9F4E418B>
 STRING ParamName;
 DWORD nFloats;
 array FLOAT Floats[nFloats];
}
template EffectParamString {
 <1DBC4C88-94C1-46ee-9076-2C28818C9481>
 STRING ParamName;
 STRING Value;
}
template EffectParamDWord {
 <E13963BC-AE51-4c5d-B00F-CFA3A9D97CE5>
 STRING ParamName;
 DWORD Value;
}
)";

constexpr std::array<std::string_view, 36> kRetainedMode = {"Header",
                                                            "Vector",
                                                            "Coords2d",
                                                            "Quaternion",
                                                            "Matrix4x4",
                                                            "ColorRGBA",
                                                            "ColorRGB",
                                                            "IndexedColor",
                                                            "Boolean",
                                                            "Boolean2d",
                                                            "MaterialWrap",
                                                            "TextureFilename",
                                                            "Material",
                                                            "MeshFace",
                                                            "MeshFaceWraps",
                                                            "MeshTextureCoords",
                                                            "MeshMaterialList",
                                                            "MeshNormals",
                                                            "MeshVertexColors",
                                                            "Mesh",
                                                            "FrameTransformMatrix",
                                                            "Frame",
                                                            "FloatKeys",
                                                            "TimedFloatKeys",
                                                            "AnimationKey",
                                                            "AnimationOptions",
                                                            "Animation",
                                                            "AnimationSet",
                                                            "InlineData",
                                                            "Url",
                                                            "ProgressiveMesh",
                                                            "Guid",
                                                            "StringProperty",
                                                            "PropertyBag",
                                                            "ExternalVisual",
                                                            "RightHanded"};

constexpr std::array<std::string_view, 11> kSkinning = {
    "XSkinMeshHeader",   "VertexDuplicationIndices", "SkinWeights",
    "FVFData",           "AnimTicksPerSecond",       "VertexElement",
    "DeclData",          "EffectInstance",           "EffectParamFloats",
    "EffectParamString", "EffectParamDWord"};

}  // namespace

std::string typeNameFor(std::string_view templateName) {
  static const std::map<std::string_view, std::string, NameLess> known = [] {
    std::map<std::string_view, std::string, NameLess> m;
    for (auto n : kRetainedMode) m.emplace(n, "TID_D3DRM" + std::string(n));
    for (auto n : kSkinning) m.emplace(n, "DXFILEOBJ_" + std::string(n));
    return m;
  }();
  auto it = known.find(templateName);
  return it != known.end() ? it->second : "TID_" + std::string(templateName);
}

std::string_view standardTemplateText() { return kStandardTemplates; }

std::shared_ptr<const TemplateSet> standardTemplates() {
  static const std::shared_ptr<const TemplateSet> set = [] {
    auto s = std::make_shared<TemplateSet>();
    std::string error;
    auto bytes = std::as_bytes(std::span<const char>(kStandardTemplates.data(), kStandardTemplates.size()));
    if (FAILED(registerTemplates(bytes, *s, &error))) std::abort();  // the text above is fixed
    return s;
  }();
  return set;
}

const Template* TemplateSet::find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Template> TemplateSet::findShared(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

void TemplateSet::add(std::shared_ptr<const Template> t) {
  std::string name = t->name;
  byName_[std::move(name)] = std::move(t);
}

std::vector<std::shared_ptr<const Template>> TemplateSet::all() const {
  std::vector<std::shared_ptr<const Template>> out;
  out.reserve(byName_.size());
  for (const auto& [name, t] : byName_) out.push_back(t);
  return out;
}

bool Template::allows(const Template& child) const {
  switch (restriction) {
    case Restriction::Open:
      return true;
    case Restriction::Closed:
      return false;
    case Restriction::Restricted:
      for (const auto& a : allowed) {
        if (a.hasId && a.id == child.id) return true;
        if (!NameLess()(a.name, child.name) && !NameLess()(child.name, a.name)) return true;
      }
      return false;
  }
  return false;
}

bool allowsBinary(const Template& t) {
  if (t.restriction == Restriction::Open) return true;
  for (const auto& a : t.allowed)
    if (a.name == "BINARY" || a.name == "BINARY_RESOURCE") return true;
  return false;
}

std::string_view primitiveName(Primitive p) {
  switch (p) {
    case Primitive::Word:
      return "WORD";
    case Primitive::Dword:
      return "DWORD";
    case Primitive::Float:
      return "FLOAT";
    case Primitive::Double:
      return "DOUBLE";
    case Primitive::Char:
      return "CHAR";
    case Primitive::Uchar:
      return "UCHAR";
    case Primitive::Sword:
      return "SWORD";
    case Primitive::Sdword:
      return "SDWORD";
    case Primitive::String:
      return "STRING";
  }
  return "?";
}

std::size_t primitiveSize(Primitive p) {
  switch (p) {
    case Primitive::Word:
    case Primitive::Sword:
      return 2;
    case Primitive::Dword:
    case Primitive::Sdword:
    case Primitive::Float:
    case Primitive::String:
      return 4;
    case Primitive::Double:
      return 8;
    case Primitive::Char:
    case Primitive::Uchar:
      return 1;
  }
  return 0;
}

}  // namespace pex::xfile
