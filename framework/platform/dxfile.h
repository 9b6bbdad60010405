// The DirectX file (.x) reader: templates, the enumerator of a file's top-level
// data objects, and the objects themselves (data objects, references and binary
// objects). Made by the root object (DirectX8::DirectXFileCreate).
//
// Every call returns an HRESULT and never throws. Objects are held by
// std::shared_ptr; a data object stays valid as long as any object of its file
// is held.
//
// Data layout (GetData): the members of the object's template packed in
// template order with no padding, little-endian. WORD/SWORD 2 bytes,
// DWORD/SDWORD 4, CHAR/UCHAR 1, FLOAT 4 (a file written with 64-bit floats is
// delivered as 32-bit floats, so every consumer sees one layout), DOUBLE 8.
// A nested template member is its own members inline; an array is its elements
// inline (its count is the member read earlier, so a MeshFace is the index count
// followed by the indices). A STRING member is a DWORD character count n, the n
// characters, then one zero byte.
//
// Type names (GetType): "TID_D3DRM" + template name for the standard
// retained-mode templates ("TID_D3DRMFrame", "TID_D3DRMMesh",
// "TID_D3DRMFrameTransformMatrix", "TID_D3DRMAnimationKey", ...), "DXFILEOBJ_" +
// template name for the skinning and animation-timing templates
// ("DXFILEOBJ_XSkinMeshHeader", "DXFILEOBJ_SkinWeights",
// "DXFILEOBJ_VertexDuplicationIndices", "DXFILEOBJ_FVFData",
// "DXFILEOBJ_AnimTicksPerSecond"), and "TID_" + template name for any other
// template (declared in the file or registered by the program). The name decides,
// so a file that re-declares a standard template keeps the standard type name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "wintypes.h"

constexpr HRESULT MakeDxFileError(std::uint32_t code) { return MakeHResult(0x88760000u + code); }

constexpr HRESULT DXFILE_OK = 0;
constexpr HRESULT DXFILEERR_BADOBJECT = MakeDxFileError(850);
constexpr HRESULT DXFILEERR_BADVALUE = MakeDxFileError(851);
constexpr HRESULT DXFILEERR_BADTYPE = MakeDxFileError(852);
constexpr HRESULT DXFILEERR_BADSTREAMHANDLE = MakeDxFileError(853);
constexpr HRESULT DXFILEERR_BADALLOC = MakeDxFileError(854);
constexpr HRESULT DXFILEERR_NOTFOUND = MakeDxFileError(855);
constexpr HRESULT DXFILEERR_NOTDONEYET = MakeDxFileError(856);
constexpr HRESULT DXFILEERR_FILENOTFOUND = MakeDxFileError(857);
constexpr HRESULT DXFILEERR_RESOURCENOTFOUND = MakeDxFileError(858);
constexpr HRESULT DXFILEERR_URLNOTFOUND = MakeDxFileError(859);
constexpr HRESULT DXFILEERR_BADRESOURCE = MakeDxFileError(860);
constexpr HRESULT DXFILEERR_BADFILETYPE = MakeDxFileError(861);
constexpr HRESULT DXFILEERR_BADFILEVERSION = MakeDxFileError(862);
constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = MakeDxFileError(863);
constexpr HRESULT DXFILEERR_BADFILECOMPRESSIONTYPE = MakeDxFileError(864);
constexpr HRESULT DXFILEERR_BADFILE = MakeDxFileError(865);
constexpr HRESULT DXFILEERR_PARSEERROR = MakeDxFileError(866);
constexpr HRESULT DXFILEERR_NOTEMPLATE = MakeDxFileError(867);
constexpr HRESULT DXFILEERR_BADARRAYSIZE = MakeDxFileError(868);
constexpr HRESULT DXFILEERR_BADDATAREFERENCE = MakeDxFileError(869);
constexpr HRESULT DXFILEERR_INTERNALERROR = MakeDxFileError(870);
constexpr HRESULT DXFILEERR_NOMOREOBJECTS = MakeDxFileError(871);
constexpr HRESULT DXFILEERR_BADINTRINSICS = MakeDxFileError(872);
constexpr HRESULT DXFILEERR_NOMORESTREAMHANDLES = MakeDxFileError(873);
constexpr HRESULT DXFILEERR_NOMOREDATA = MakeDxFileError(874);
constexpr HRESULT DXFILEERR_BADCACHEFILE = MakeDxFileError(875);
constexpr HRESULT DXFILEERR_NOINTERNET = MakeDxFileError(876);

class IDirectXFileData;
class IDirectXFileDataReference;
class IDirectXFileBinary;

// What every child of a data object is. Asking an object for a kind it is not
// fails with E_NOINTERFACE and leaves *result empty.
class IDirectXFileObject {
 public:
  virtual ~IDirectXFileObject() = default;
  // Empty when the object has no name. A reference gives the name it was written with.
  virtual HRESULT GetName(std::string* name) = 0;
  // The object's own GUID; all zero when it has none.
  virtual HRESULT GetId(GUID* id) = 0;
  virtual HRESULT QueryData(std::shared_ptr<IDirectXFileData>* result) = 0;
  virtual HRESULT QueryReference(std::shared_ptr<IDirectXFileDataReference>* result) = 0;
  virtual HRESULT QueryBinary(std::shared_ptr<IDirectXFileBinary>* result) = 0;
};

class IDirectXFileData : public IDirectXFileObject {
 public:
  // The template's type name (see the rule at the top of this file).
  virtual HRESULT GetType(std::string* typeName) = 0;
  // The template's GUID.
  virtual HRESULT GetTypeId(GUID* templateId) = 0;
  // The template's own name ("Frame").
  virtual HRESULT GetTemplateName(std::string* templateName) = 0;
  virtual HRESULT GetDataSize(DWORD* size) = 0;
  // Copies count bytes from offset of the member named member (empty: the whole
  // object). DXFILEERR_BADVALUE for a range outside it, DXFILEERR_NOTFOUND for an
  // unknown member; nothing is copied then.
  virtual HRESULT GetData(std::string_view member, DWORD offset, DWORD count, void* destination) = 0;
  HRESULT GetData(DWORD offset, DWORD count, void* destination) {
    return GetData({}, offset, count, destination);
  }
  // The packed data in place, valid while the object is held.
  virtual HRESULT GetDataPointer(const void** data, DWORD* size) = 0;
  // The next child in file order; DXFILEERR_NOMOREOBJECTS after the last.
  virtual HRESULT GetNextObject(std::shared_ptr<IDirectXFileObject>* child) = 0;
};

class IDirectXFileDataReference : public IDirectXFileObject {
 public:
  // The data object the reference names (by GUID when it gives one, else by name).
  virtual HRESULT Resolve(std::shared_ptr<IDirectXFileData>* data) = 0;
};

class IDirectXFileBinary : public IDirectXFileObject {
 public:
  virtual HRESULT GetSize(DWORD* size) = 0;
  virtual HRESULT GetMimeType(std::string* mimeType) = 0;
  // Reads up to count bytes from the current position; *read gets the number read
  // (DXFILEERR_NOMOREDATA once everything has been read).
  virtual HRESULT Read(void* destination, DWORD count, DWORD* read) = 0;
};

class IDirectXFileEnumObject {
 public:
  virtual ~IDirectXFileEnumObject() = default;
  // The next top-level data object; DXFILEERR_NOMOREOBJECTS after the last.
  virtual HRESULT GetNextDataObject(std::shared_ptr<IDirectXFileData>* data) = 0;
  // Any data object of the file, searched by name or GUID (DXFILEERR_NOTFOUND).
  virtual HRESULT GetDataObjectByName(std::string_view name, std::shared_ptr<IDirectXFileData>* data) = 0;
  virtual HRESULT GetDataObjectById(const GUID& id, std::shared_ptr<IDirectXFileData>* data) = 0;
};

class IDirectXFile {
 public:
  virtual ~IDirectXFile() = default;
  // Registers the templates of a complete .x blob (header included, text or
  // binary, compressed or not) for the files opened afterwards.
  virtual HRESULT RegisterTemplates(const void* data, DWORD size) = 0;
  // Registers the standard retained-mode, skinning and animation templates.
  virtual HRESULT RegisterStandardTemplates() = 0;
  // Opens and parses a file. DXFILEERR_FILENOTFOUND for a missing file,
  // DXFILEERR_BADFILE for one that cannot be read, a parse error code for a
  // malformed one; GetLastErrorText then says what and where.
  virtual HRESULT CreateEnumObject(const std::string& fileName,
                                   std::shared_ptr<IDirectXFileEnumObject>* result) = 0;
  // The same from a buffer in memory (copied).
  virtual HRESULT CreateEnumObjectFromMemory(const void* data, DWORD size,
                                             std::shared_ptr<IDirectXFileEnumObject>* result) = 0;
  // The last failure of this reader, e.g. "model.x: line 12, column 5: array
  // count 9 larger than the data"; empty after a success.
  virtual std::string GetLastErrorText() = 0;
};
