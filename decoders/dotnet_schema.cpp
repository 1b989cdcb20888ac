// The metadata tables 0x00..0x2C: their names, columns and coded indexes, as
// laid down by ECMA-335 Partition II (22 and 24.2.6). Column names are the
// ones the member lists show.
#include <array>

#include "decoders/dotnet_metadata.h"

namespace torv::dotnet {

namespace {

using K = ColumnKind;
using C = CodedIndex;

// Each helper builds one ColumnSpec. Only Index and Coded set target, to a table number or a
// CodedIndex value narrowed to uint8_t; every table number (at most 44) and CodedIndex value (at
// most 12) fits.
constexpr ColumnSpec U16(std::u16string_view name) { return {name, K::U16, 0}; }
constexpr ColumnSpec U32(std::u16string_view name) { return {name, K::U32, 0}; }
constexpr ColumnSpec Str(std::u16string_view name) { return {name, K::String, 0}; }
constexpr ColumnSpec Guid(std::u16string_view name) { return {name, K::Guid, 0}; }
constexpr ColumnSpec Blob(std::u16string_view name) { return {name, K::Blob, 0}; }
constexpr ColumnSpec Index(std::u16string_view name, int table) { return {name, K::Table, static_cast<uint8_t>(table)}; }
constexpr ColumnSpec Coded(std::u16string_view name, C coded) { return {name, K::Coded, static_cast<uint8_t>(coded)}; }

// The numbering 0..44 is both a table's position in kTables and its table number, which Index
// columns and the coded-index lists store. Inserting or reordering an enumerator would silently
// retarget every Index column and coded-index entry. The last one, kGenericParamConstraint, is 44,
// which is kSchemaTables - 1.
enum Table : int {
  kModule, kTypeRef, kTypeDef, kFieldPtr, kField, kMethodPtr, kMethod, kParamPtr, kParam, kInterfaceImpl,
  kMemberRef, kConstant, kCustomAttribute, kFieldMarshal, kDeclSecurity, kClassLayout, kFieldLayout,
  kStandAloneSig, kEventMap, kEventPtr, kEvent, kPropertyMap, kPropertyPtr, kProperty, kMethodSemantics,
  kMethodImpl, kModuleRef, kTypeSpec, kImplMap, kFieldRva, kEncLog, kEncMap, kAssembly, kAssemblyProcessor,
  kAssemblyOs, kAssemblyRef, kAssemblyRefProcessor, kAssemblyRefOs, kFile, kExportedType, kManifestResource,
  kNestedClass, kGenericParam, kMethodSpec, kGenericParamConstraint,
};

// Each column array lists a row's columns in stored order, and a TableSpec's nameColumn is a
// position in it. For Module, nameColumn 1 picks Str("Name") after the U16 Generation.
constexpr std::array kModuleColumns = {U16(u"Generation"), Str(u"Name"), Guid(u"Mvid"), Guid(u"EncId"),
                                       Guid(u"EncBaseId")};
constexpr std::array kTypeRefColumns = {Coded(u"ResolutionScope", C::ResolutionScope), Str(u"Name"),
                                        Str(u"Namespace")};
// FieldList and MethodList are Index columns, so their width comes from the row counts of Field
// and Method rather than being fixed. Extends is a TypeDefOrRef coded index.
constexpr std::array kTypeDefColumns = {U32(u"Flags"),  Str(u"Name"), Str(u"Namespace"),
                                        Coded(u"Extends", C::TypeDefOrRef), Index(u"FieldList", kField),
                                        Index(u"MethodList", kMethod)};
// The only column is an index into Field. This table's TableSpec is the one entry with
// showsMembers false.
constexpr std::array kFieldPtrColumns = {Index(u"Field", kField)};
constexpr std::array kFieldColumns = {U16(u"Flags"), Str(u"Name"), Blob(u"Signature")};
constexpr std::array kMethodPtrColumns = {Index(u"Method", kMethod)};
// nameColumn 3 for Method skips RVA, ImplFlags and Flags to reach Str("Name").
constexpr std::array kMethodColumns = {U32(u"RVA"),  U16(u"ImplFlags"),  U16(u"Flags"),
                                       Str(u"Name"), Blob(u"Signature"), Index(u"ParamList", kParam)};
constexpr std::array kParamPtrColumns = {Index(u"Param", kParam)};
constexpr std::array kParamColumns = {U16(u"Flags"), U16(u"Sequence"), Str(u"Name")};
constexpr std::array kInterfaceImplColumns = {Index(u"Class", kTypeDef), Coded(u"Interface", C::TypeDefOrRef)};
constexpr std::array kMemberRefColumns = {Coded(u"Class", C::MemberRefParent), Str(u"Name"), Blob(u"Signature")};
// The leading column is one U16 column whose name covers both the type byte and its padding byte.
constexpr std::array kConstantColumns = {U16(u"Type, Padding"), Coded(u"Parent", C::HasConstant), Blob(u"Value")};
constexpr std::array kCustomAttributeColumns = {Coded(u"Parent", C::HasCustomAttribute),
                                                Coded(u"Type", C::CustomAttributeType), Blob(u"Value")};
constexpr std::array kFieldMarshalColumns = {Coded(u"Parent", C::HasFieldMarshal), Blob(u"NativeType")};
constexpr std::array kDeclSecurityColumns = {U16(u"Action"), Coded(u"Parent", C::HasDeclSecurity),
                                             Blob(u"PermissionSet")};
// PackingSize is U16 and ClassSize U32, so a ClassLayout row is 6 bytes plus the width of the
// TypeDef index.
constexpr std::array kClassLayoutColumns = {U16(u"PackingSize"), U32(u"ClassSize"), Index(u"Parent", kTypeDef)};
constexpr std::array kFieldLayoutColumns = {U32(u"Offset"), Index(u"Field", kField)};
constexpr std::array kStandAloneSigColumns = {Blob(u"Signature")};
constexpr std::array kEventMapColumns = {Index(u"Parent", kTypeDef), Index(u"EventList", kEvent)};
constexpr std::array kEventPtrColumns = {Index(u"Event", kEvent)};
constexpr std::array kEventColumns = {U16(u"EventFlags"), Str(u"Name"), Coded(u"EventType", C::TypeDefOrRef)};
constexpr std::array kPropertyMapColumns = {Index(u"Parent", kTypeDef), Index(u"PropertyList", kProperty)};
constexpr std::array kPropertyPtrColumns = {Index(u"Property", kProperty)};
constexpr std::array kPropertyColumns = {U16(u"Flags"), Str(u"Name"), Blob(u"Type")};
constexpr std::array kMethodSemanticsColumns = {U16(u"Semantics"), Index(u"Method", kMethod),
                                                Coded(u"Association", C::HasSemantics)};
constexpr std::array kMethodImplColumns = {Index(u"Class", kTypeDef), Coded(u"MethodBody", C::MethodDefOrRef),
                                           Coded(u"MethodDeclaration", C::MethodDefOrRef)};
constexpr std::array kModuleRefColumns = {Str(u"Name")};
constexpr std::array kTypeSpecColumns = {Blob(u"Signature")};
constexpr std::array kImplMapColumns = {U16(u"MappingFlags"), Coded(u"MemberForwarded", C::MemberForwarded),
                                        Str(u"Name"), Index(u"ImportScope", kModuleRef)};
constexpr std::array kFieldRvaColumns = {U32(u"RVA"), Index(u"Field", kField)};
constexpr std::array kEncLogColumns = {U32(u"Token"), U32(u"FuncCode")};
constexpr std::array kEncMapColumns = {U32(u"Token")};
// nameColumn 7 for Assembly counts past six fixed fields and the PublicKey blob (positions 0 to 6)
// to reach Str("Name").
constexpr std::array kAssemblyColumns = {U32(u"HashAlgId"),      U16(u"MajorVersion"), U16(u"MinorVersion"),
                                         U16(u"BuildNumber"),    U16(u"RevisionNumber"), U32(u"Flags"),
                                         Blob(u"PublicKey"),     Str(u"Name"),          Str(u"Culture")};
constexpr std::array kAssemblyProcessorColumns = {U32(u"Processor")};
constexpr std::array kAssemblyOsColumns = {U32(u"OSPlatformId"), U32(u"OSMajorVersion"), U32(u"OSMinorVersion")};
// nameColumn 6 for AssemblyRef is Str("Name"), which follows the five fixed fields and
// PublicKeyOrToken.
constexpr std::array kAssemblyRefColumns = {U16(u"MajorVersion"),     U16(u"MinorVersion"), U16(u"BuildNumber"),
                                            U16(u"RevisionNumber"),   U32(u"Flags"),        Blob(u"PublicKeyOrToken"),
                                            Str(u"Name"),             Str(u"Culture"),      Blob(u"HashValue")};
constexpr std::array kAssemblyRefProcessorColumns = {U32(u"Processor"), Index(u"AssemblyRef", kAssemblyRef)};
constexpr std::array kAssemblyRefOsColumns = {U32(u"OSPlatformId"), U32(u"OSMajorVersion"), U32(u"OSMinorVersion"),
                                              Index(u"AssemblyRef", kAssemblyRef)};
constexpr std::array kFileColumns = {U32(u"Flags"), Str(u"Name"), Blob(u"HashValue")};
// TypeDefId is a plain U32, not an Index column, so its width never depends on row counts.
// nameColumn 2 picks TypeName.
constexpr std::array kExportedTypeColumns = {U32(u"Flags"), U32(u"TypeDefId"), Str(u"TypeName"),
                                             Str(u"TypeNamespace"), Coded(u"Implementation", C::Implementation)};
constexpr std::array kManifestResourceColumns = {U32(u"Offset"), U32(u"Flags"), Str(u"Name"),
                                                 Coded(u"Implementation", C::Implementation)};
constexpr std::array kNestedClassColumns = {Index(u"NestedClass", kTypeDef), Index(u"EnclosingClass", kTypeDef)};
// nameColumn 3 for GenericParam is Name, the last column after Number, Flags and the Owner coded
// index.
constexpr std::array kGenericParamColumns = {U16(u"Number"), U16(u"Flags"), Coded(u"Owner", C::TypeOrMethodDef),
                                             Str(u"Name")};
constexpr std::array kMethodSpecColumns = {Coded(u"Method", C::MethodDefOrRef), Blob(u"Instantiation")};
constexpr std::array kGenericParamConstraintColumns = {Index(u"Owner", kGenericParam),
                                                       Coded(u"Constraint", C::TypeDefOrRef)};

// Entry i must describe table i of the Table enum: its name, columns, showsMembers and nameColumn,
// where -1 means rows have no #Strings name. FieldPtr is the only entry with showsMembers false,
// and ModuleRef names rows by column 0. Adding a table needs both a new entry here and a larger
// kSchemaTables.
const std::array<TableSpec, kSchemaTables> kTables = {{
    {u"Module", kModuleColumns, true, 1},
    {u"TypeRef", kTypeRefColumns, true, 1},
    {u"TypeDef", kTypeDefColumns, true, 1},
    {u"FieldPtr", kFieldPtrColumns, false, -1},
    {u"Field", kFieldColumns, true, 1},
    {u"MethodPtr", kMethodPtrColumns, true, -1},
    {u"Method", kMethodColumns, true, 3},
    {u"ParamPtr", kParamPtrColumns, true, -1},
    {u"Param", kParamColumns, true, 2},
    {u"InterfaceImpl", kInterfaceImplColumns, true, -1},
    {u"MemberRef", kMemberRefColumns, true, 1},
    {u"Constant", kConstantColumns, true, -1},
    {u"CustomAttribute", kCustomAttributeColumns, true, -1},
    {u"FieldMarshal", kFieldMarshalColumns, true, -1},
    {u"DeclSecurity", kDeclSecurityColumns, true, -1},
    {u"ClassLayout", kClassLayoutColumns, true, -1},
    {u"FieldLayout", kFieldLayoutColumns, true, -1},
    {u"StandAloneSig", kStandAloneSigColumns, true, -1},
    {u"EventMap", kEventMapColumns, true, -1},
    {u"EventPtr", kEventPtrColumns, true, -1},
    {u"Event", kEventColumns, true, 1},
    {u"PropertyMap", kPropertyMapColumns, true, -1},
    {u"PropertyPtr", kPropertyPtrColumns, true, -1},
    {u"Property", kPropertyColumns, true, 1},
    {u"MethodSemantics", kMethodSemanticsColumns, true, -1},
    {u"MethodImpl", kMethodImplColumns, true, -1},
    {u"ModuleRef", kModuleRefColumns, true, 0},
    {u"TypeSpec", kTypeSpecColumns, true, -1},
    {u"ImplMap", kImplMapColumns, true, 2},
    {u"FieldRVA", kFieldRvaColumns, true, -1},
    {u"ENCLog", kEncLogColumns, true, -1},
    {u"ENCMap", kEncMapColumns, true, -1},
    {u"Assembly", kAssemblyColumns, true, 7},
    {u"AssemblyProcessor", kAssemblyProcessorColumns, true, -1},
    {u"AssemblyOS", kAssemblyOsColumns, true, -1},
    {u"AssemblyRef", kAssemblyRefColumns, true, 6},
    {u"AssemblyRefProcessor", kAssemblyRefProcessorColumns, true, -1},
    {u"AssemblyRefOS", kAssemblyRefOsColumns, true, -1},
    {u"File", kFileColumns, true, 1},
    {u"ExportedType", kExportedTypeColumns, true, 2},
    {u"ManifestResource", kManifestResourceColumns, true, 2},
    {u"NestedClass", kNestedClassColumns, true, -1},
    {u"GenericParam", kGenericParamColumns, true, 3},
    {u"MethodSpec", kMethodSpecColumns, true, -1},
    {u"GenericParamConstraint", kGenericParamConstraintColumns, true, -1},
}};

// -1 fills a tag position that maps to no table, matching the CodedIndexSpec convention in the
// header.
constexpr int8_t kUnused = -1;
// Each list is in tag order, so the tag value is the array index. Under ECMA-335 a coded value's
// low tagBits bits are the tag and the rest is the row. For example, TypeDefOrRef value 0x0A with
// 2 tag bits gives tag 2, which is TypeSpec, and row 2.
constexpr std::array<int8_t, 3> kTypeDefOrRef = {kTypeDef, kTypeRef, kTypeSpec};
constexpr std::array<int8_t, 3> kHasConstant = {kField, kParam, kProperty};
// Twenty-two tables need 5 tag bits, since 16 < 22 <= 32. The entry order here is the tag order,
// not table-number order.
constexpr std::array<int8_t, 22> kHasCustomAttribute = {
    kMethod,     kField,       kTypeRef,  kTypeDef,     kParam,           kInterfaceImpl,
    kMemberRef,  kModule,      kDeclSecurity, kProperty, kEvent,          kStandAloneSig,
    kModuleRef,  kTypeSpec,    kAssembly, kAssemblyRef, kFile,            kExportedType,
    kManifestResource, kGenericParam, kGenericParamConstraint, kMethodSpec};
constexpr std::array<int8_t, 2> kHasFieldMarshal = {kField, kParam};
constexpr std::array<int8_t, 3> kHasDeclSecurity = {kTypeDef, kMethod, kAssembly};
constexpr std::array<int8_t, 5> kMemberRefParent = {kTypeDef, kTypeRef, kModuleRef, kMethod, kTypeSpec};
constexpr std::array<int8_t, 2> kHasSemantics = {kEvent, kProperty};
constexpr std::array<int8_t, 2> kMethodDefOrRef = {kMethod, kMemberRef};
constexpr std::array<int8_t, 2> kMemberForwarded = {kField, kMethod};
constexpr std::array<int8_t, 3> kImplementation = {kFile, kAssemblyRef, kExportedType};
// Three tag bits give eight tags, but only tags 2 (Method) and 3 (MemberRef) map to tables. Tags
// 0, 1 and 4 are marked unused, and tags 5 to 7 lie past the end of the array.
constexpr std::array<int8_t, 5> kCustomAttributeType = {kUnused, kUnused, kMethod, kMemberRef, kUnused};
constexpr std::array<int8_t, 4> kResolutionScope = {kModule, kModuleRef, kAssemblyRef, kTypeRef};
// In kCodedIndexes below, each tagBits is the smallest bit count covering its list's length.
// Examples are 2 entries needing 1 bit, 3 or 4 entries needing 2, and 5 entries needing 3.
// Changing a list's length may require a new bit count.
constexpr std::array<int8_t, 2> kTypeOrMethodDef = {kTypeDef, kMethod};

// In the order of CodedIndex.
const std::array<CodedIndexSpec, 13> kCodedIndexes = {{
    {2, kTypeDefOrRef},
    {2, kHasConstant},
    {5, kHasCustomAttribute},
    {1, kHasFieldMarshal},
    {2, kHasDeclSecurity},
    {3, kMemberRefParent},
    {1, kHasSemantics},
    {1, kMethodDefOrRef},
    {1, kMemberForwarded},
    {2, kImplementation},
    {3, kCustomAttributeType},
    {2, kResolutionScope},
    {1, kTypeOrMethodDef},
}};

}  // namespace

// at() throws std::out_of_range for any table outside 0..44, and a negative number also fails
// after the cast to size_t. Callers must therefore bound table numbers by kSchemaTables, not by
// the 64 entries of TableLayout::rows.
const TableSpec& TableSchema(int table) { return kTables.at(static_cast<size_t>(table)); }

// This is also bounds-checked; a CodedIndex value above 12 throws std::out_of_range.
const CodedIndexSpec& CodedIndexSchema(CodedIndex index) { return kCodedIndexes.at(static_cast<size_t>(index)); }

}  // namespace torv::dotnet
