// Every host operation that the runtime counts and can make fail, by name.
// The name is "Interface::Operation"; the instance's own IZefUnknown is "Instance".
// A receptor's four image calls are counted where an ObservedReceptor forwards them.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/export.h"

namespace zefrt {

// The single list behind both the Op enumerators and the name table. The caller passes a macro X
// that picks what it needs from each row: the id here in the enum, the string in OpName. Because
// both expansions walk the same rows, an id and its name share a position: HostQueryInterface is
// 0, HostAddRef is 1. A new operation needs just one new row, and every row but the last must end
// in a backslash. Names have to stay distinct, since the monitor's lookup by name stops at the
// first match and a later duplicate could not be reached.
#define ZEFRT_OPERATIONS(X)                                                         \
    X(HostQueryInterface, "IZefHost::QueryInterface")                               \
    X(HostAddRef, "IZefHost::AddRef")                                               \
    X(HostRelease, "IZefHost::Release")                                             \
    X(HostCreateInstance, "IZefHost::CreateInstance")                               \
    X(HostBeginResources, "IZefHost::BeginResources")                               \
    X(HostEndResources, "IZefHost::EndResources")                                   \
    X(AllocatorQueryInterface, "IZefAllocator::QueryInterface")                     \
    X(AllocatorAddRef, "IZefAllocator::AddRef")                                     \
    X(AllocatorRelease, "IZefAllocator::Release")                                   \
    X(AllocatorAlloc, "IZefAllocator::Alloc")                                       \
    X(AllocatorFree, "IZefAllocator::Free")                                         \
    X(DictFactoryQueryInterface, "IZefDictFactory::QueryInterface")                 \
    X(DictFactoryAddRef, "IZefDictFactory::AddRef")                                 \
    X(DictFactoryRelease, "IZefDictFactory::Release")                               \
    X(DictFactoryNewDict, "IZefDictFactory::NewDict")                               \
    X(DictQueryInterface, "IZefDict::QueryInterface")                               \
    X(DictAddRef, "IZefDict::AddRef")                                               \
    X(DictRelease, "IZefDict::Release")                                             \
    X(DictGet, "IZefDict::Get")                                                     \
    X(DictPut, "IZefDict::Put")                                                     \
    X(RegistryQueryInterface, "IZefRegistry::QueryInterface")                       \
    X(RegistryAddRef, "IZefRegistry::AddRef")                                       \
    X(RegistryRelease, "IZefRegistry::Release")                                     \
    X(RegistryNewEntry, "IZefRegistry::NewEntry")                                   \
    X(FormatServicesQueryInterface, "IZefFormatServices::QueryInterface")           \
    X(FormatServicesAddRef, "IZefFormatServices::AddRef")                           \
    X(FormatServicesRelease, "IZefFormatServices::Release")                         \
    X(FormatServicesFormatFromName, "IZefFormatServices::FormatFromName")           \
    X(StorageServicesQueryInterface, "IZefStorageServices::QueryInterface")         \
    X(StorageServicesAddRef, "IZefStorageServices::AddRef")                         \
    X(StorageServicesRelease, "IZefStorageServices::Release")                       \
    X(StorageServicesOpenFilteredStream, "IZefStorageServices::OpenFilteredStream") \
    X(StorageServicesOpenStream, "IZefStorageServices::OpenStream")                 \
    X(StorageServicesGetFilePath, "IZefStorageServices::GetFilePath")               \
    X(StreamQueryInterface, "IZefStream::QueryInterface")                           \
    X(StreamAddRef, "IZefStream::AddRef")                                           \
    X(StreamRelease, "IZefStream::Release")                                         \
    X(StreamOpen, "IZefStream::Open")                                               \
    X(StreamClose, "IZefStream::Close")                                             \
    X(StreamRead, "IZefStream::Read")                                               \
    X(StreamPeek, "IZefStream::Peek")                                               \
    X(StreamWrite, "IZefStream::Write")                                             \
    X(StreamGetPosition, "IZefStream::GetPosition")                                 \
    X(StreamSetPosition, "IZefStream::SetPosition")                                 \
    X(StreamFlush, "IZefStream::Flush")                                             \
    X(ReceptorQueryInterface, "IZefReceptorPixels::QueryInterface")                 \
    X(ReceptorAddRef, "IZefReceptorPixels::AddRef")                                 \
    X(ReceptorRelease, "IZefReceptorPixels::Release")                               \
    X(ReceptorSelectFormat, "IZefReceptorPixels::SelectFormat")                     \
    X(ReceptorBeginImage, "IZefReceptorPixels::BeginImage")                         \
    X(ReceptorPutRow, "IZefReceptorPixels::PutRow")                                 \
    X(ReceptorEndImage, "IZefReceptorPixels::EndImage")                             \
    X(SourceQueryInterface, "IZefReader::QueryInterface")                           \
    X(SourceAddRef, "IZefReader::AddRef")                                           \
    X(SourceRelease, "IZefReader::Release")                                         \
    X(InstanceQueryInterface, "Instance::QueryInterface")                           \
    X(InstanceAddRef, "Instance::AddRef")                                           \
    X(InstanceRelease, "Instance::Release")

// The enumerators take no explicit values, so they run from 0 without gaps. The monitor relies on
// this when it uses an Op as an index into its arrays of counters and rules, and OpName does when
// it indexes its table. Giving one a value of its own would break that match. Reordering rows
// renumbers the operations and changes the order in which OperationNames lists them.
enum class Op : uint16_t {
#define ZEFRT_ENUMERATOR(id, name) id,
    // Each row becomes its id and a comma, as in "HostQueryInterface,", so the list supplies its
    // own separators and kCount can follow directly.
    ZEFRT_OPERATIONS(ZEFRT_ENUMERATOR)
#undef ZEFRT_ENUMERATOR
        kCount
};

// Because kCount stands after the last row, its value is the number of rows: InstanceRelease is
// 57, so this is 58. It sizes the monitor's arrays and bounds the loops over the operations, and
// it follows the list without further edits. Valid operations are 0 to kOpCount - 1; kCount itself
// has no name, and passing it to OpName would read past the end of the table.
inline constexpr int kOpCount = static_cast<int>(Op::kCount);

// "IZefStream::Read" for Op::StreamRead.
ZEFRT_API const char* OpName(Op op);
// And back; an unknown name throws std::invalid_argument, so a typo cannot pass silently.
ZEFRT_API Op OpFromName(std::string_view name);

}  // namespace zefrt
